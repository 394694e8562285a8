// Memory shared with the X server that never outlives the program, however
// it ends: where the server takes a descriptor (a local connection, MIT-SHM
// 1.2) the memory is a memory file passed to it, gone once both sides close
// it; otherwise a System V segment marked for removal as soon as this
// process is attached (the server may still attach it on this system), which
// leaves only the moment between its making and that mark. Main thread only.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>

// Makes bytes of shared memory, maps it here (info.shmaddr) and has the
// server attach it as info.shmseg (read only for the server when asked).
// False (nothing left made) when either side refuses it.
bool attach_shm_segment(Display* display, std::size_t bytes, bool server_read_only, XShmSegmentInfo& info);
// The server lets go (a round trip), then this process; info is cleared.
void detach_shm_segment(Display* display, XShmSegmentInfo& info, std::size_t bytes);

#include "core/shm_segment.h"

#include <X11/Xlib-xcb.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <cstdlib>

#include "core/x_errors.h"

namespace {

// A descriptor can go to the server: a local connection, MIT-SHM 1.2.
bool server_takes_descriptors(Display* display) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.ss_family != AF_UNIX)
    return false;
  int major = 0, minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(display, &major, &minor, &pixmaps)) return false;
  return major > 1 || (major == 1 && minor >= 2);
}

bool attach_memory_file(Display* display, std::size_t bytes, bool server_read_only, XShmSegmentInfo& info) {
  const int fd = memfd_create("kestrova-shm", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* address = ftruncate(fd, static_cast<off_t>(bytes)) == 0
                      ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                      : MAP_FAILED;
  if (address == MAP_FAILED) {
    close(fd);
    return false;
  }
  xcb_connection_t* connection = XGetXCBConnection(display);
  // Requests made through the library first, in their order.
  XFlush(display);
  const uint32_t segment = xcb_generate_id(connection);
  // The library sends the descriptor and closes it.
  xcb_generic_error_t* error = xcb_request_check(
      connection, xcb_shm_attach_fd_checked(connection, segment, fd, server_read_only ? 1 : 0));
  if (error != nullptr) {
    std::free(error);
    munmap(address, bytes);
    return false;
  }
  info.shmseg = segment;
  info.shmid = -1;
  info.shmaddr = static_cast<char*>(address);
  info.readOnly = server_read_only ? True : False;
  return true;
}

bool attach_system_v(Display* display, std::size_t bytes, bool server_read_only, XShmSegmentInfo& info) {
  info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info.shmid < 0) return false;
  info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  // Marked at once: gone once both sides have let go of it, whenever that is.
  shmctl(info.shmid, IPC_RMID, nullptr);
  if (info.shmaddr == reinterpret_cast<char*>(-1)) return false;
  info.readOnly = server_read_only ? True : False;
  // A server elsewhere refuses the attach: known only after a round trip.
  bool attached = false;
  const bool accepted = request_accepted(display, [&] { attached = XShmAttach(display, &info) != 0; });
  if (attached && accepted) return true;
  shmdt(info.shmaddr);
  return false;
}

}  // namespace

bool attach_shm_segment(Display* display, std::size_t bytes, bool server_read_only, XShmSegmentInfo& info) {
  info = XShmSegmentInfo{};
  if (display == nullptr || bytes == 0) return false;
  if (server_takes_descriptors(display) && attach_memory_file(display, bytes, server_read_only, info)) return true;
  info = XShmSegmentInfo{};
  if (attach_system_v(display, bytes, server_read_only, info)) return true;
  info = XShmSegmentInfo{};
  return false;
}

void detach_shm_segment(Display* display, XShmSegmentInfo& info, std::size_t bytes) {
  if (info.shmaddr == nullptr) return;
  if (display != nullptr) {
    XShmDetach(display, &info);
    // The server lets go before the memory does.
    XSync(display, False);
  }
  if (info.shmid == -1)
    munmap(info.shmaddr, bytes);
  else
    shmdt(info.shmaddr);
  info = XShmSegmentInfo{};
}

// A pixmap whose pixels live in a shared-memory segment that this process
// made: the server draws into it as into any pixmap, and this process can
// write rows straight into it. A picture of tens or hundreds of megabytes
// otherwise costs the server one page fault per 4 KB, on its one thread,
// and a copy of every row. Main thread only.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>

struct shared_pixmap {
  Pixmap id = 0;
  XShmSegmentInfo segment{};
  std::size_t bytes = 0;      // 0: not a shared pixmap
  std::size_t row_bytes = 0;  // bytes of one row in the segment
  unsigned width = 0, height = 0;

  unsigned char* pixels() const { return bytes > 0 ? reinterpret_cast<unsigned char*>(segment.shmaddr) : nullptr; }
};

// A width x height pixmap of depth in a new segment, or 0 (nothing made)
// when the server cannot share memory with this process, offers no shared
// pixmaps of the image format, or refuses the segment.
Pixmap create_shared_pixmap(Display* display, Drawable drawable, unsigned width, unsigned height, unsigned depth,
                            shared_pixmap& out);
// Frees the pixmap, then lets go of the segment (gone once the server has
// too). Nothing for an empty record.
void free_shared_pixmap(Display* display, shared_pixmap& p);

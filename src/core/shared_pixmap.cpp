/*
 * Makes and frees pixmaps backed by a shared-memory segment. create_shared_pixmap checks the
 * server's shared-pixmap support, sizes the segment from the server's row layout, attaches it and
 * asks for a pixmap on it, undoing each step on failure so out is left empty. free_shared_pixmap
 * frees the pixmap before detaching and resets the record.
 */
#include "core/shared_pixmap.h"

#include <X11/Xutil.h>
#include "core/shm_segment.h"
#include "core/x_errors.h"

namespace {

// The bytes of a row of a ZPixmap of this depth, as the server lays it out.
std::size_t row_bytes(Display* display, unsigned width, unsigned depth) {
  // Example: width 100 at 32 bits per pixel with a pad of 32 gives 3200 bits, 400 bytes. 0 when no
  // format has this depth.
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  std::size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    if (static_cast<unsigned>(formats[i].depth) != depth) continue;
    const std::size_t pad = static_cast<std::size_t>(formats[i].scanline_pad > 0 ? formats[i].scanline_pad : 8);
    const std::size_t bits = static_cast<std::size_t>(width) * static_cast<std::size_t>(formats[i].bits_per_pixel);
    bytes = (bits + pad - 1) / pad * pad / 8;
  }
  if (formats != nullptr) XFree(formats);
  return bytes;
}

}  // namespace

Pixmap create_shared_pixmap(Display* display, Drawable drawable, unsigned width, unsigned height, unsigned depth,
                            shared_pixmap& out) {
  out = shared_pixmap{};
  // X dimensions are 16-bit, hence 65535.
  if (display == nullptr || width == 0 || height == 0 || width > 65535 || height > 65535) return 0;
  int major = 0, minor = 0;
  Bool pixmaps = False;
  // The segment is laid out as ZPixmap rows, so shared pixmaps must use that format.
  if (!XShmQueryVersion(display, &major, &minor, &pixmaps) || !pixmaps || XShmPixmapFormat(display) != ZPixmap)
    return 0;
  const std::size_t line = row_bytes(display, width, depth);
  const std::size_t bytes = line * height;
  if (bytes == 0) return 0;
  XShmSegmentInfo& s = out.segment;
  if (!attach_shm_segment(display, bytes, false, s)) {
    out = shared_pixmap{};
    return 0;
  }
  Pixmap id = 0;
  if (!request_accepted(display, [&] { id = XShmCreatePixmap(display, drawable, s.shmaddr, &s, width, height, depth); }))
    id = 0;
  // A rejected request or id detaches the segment again and leaves out empty.
  if (x_id_failed(id)) {
    detach_shm_segment(display, s, bytes);
    out = shared_pixmap{};
    return 0;
  }
  out.id = id;
  out.bytes = bytes;
  out.row_bytes = line;
  out.width = width;
  out.height = height;
  return id;
}

void free_shared_pixmap(Display* display, shared_pixmap& p) {
  // An empty record has bytes 0, so a second free does nothing.
  if (p.bytes == 0) return;
  if (display != nullptr && p.id != 0) XFreePixmap(display, p.id);
  detach_shm_segment(display, p.segment, p.bytes);
  p = shared_pixmap{};
}

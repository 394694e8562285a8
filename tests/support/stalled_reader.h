// A FIFO whose read end the test holds open and never reads: a writer into
// it fills the pipe and then waits.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace testkit {

struct stalled_reader {
  temp_dir dir;
  std::string path = dir.file("stdout.fifo");
  int fd = -1;
  stalled_reader() {
    if (mkfifo(path.c_str(), 0600) == 0) fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~stalled_reader() {
    if (fd >= 0) close(fd);
  }
  stalled_reader(const stalled_reader&) = delete;
  stalled_reader& operator=(const stalled_reader&) = delete;
  // Bytes waiting in the FIFO.
  int waiting() const {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
  }
};

}  // namespace testkit

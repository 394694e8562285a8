// A stand-in for flac, first on PATH, that lets one run of the real decoder
// (the first, the samples, unless told otherwise) through for `blocks` x
// 64 KiB and then holds the rest back until the file "go" exists in dir (or
// dir is gone, so nothing is left behind by a test that ends early); the
// other runs (the loader counting the output) pass at once. So a test sees
// a load halfway, for as long as it likes, with the real decoder.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace testkit {

// False when flac is missing or the stand-in cannot be made. held_run: the
// run held (1, the samples; 2, the count of the output).
inline bool hold_flac_output(const temp_dir& dir, int blocks, env_changes& env, int held_run = 1) {
  std::string real = run_process({"sh", "-c", "command -v flac"}).out;
  real.erase(real.find_last_not_of("\n") + 1);
  if (real.empty()) return false;
  const std::string runs = dir.file("run"), go = dir.file("go");
  if (!dir.write("bin/flac", "#!/bin/sh\nn=1\nwhile [ -e " + runs + "$n ]; do n=$((n + 1)); done\n: > " + runs +
                                 "$n\nif [ $n != " + std::to_string(held_run) + " ]; then exec " + real +
                                 " \"$@\"; fi\n" + real + " \"$@\" | { dd iflag=fullblock bs=65536 count=" +
                                 std::to_string(blocks) + " 2>/dev/null; while [ ! -e " + go +
                                 " ] && [ -d " + dir.path() + " ]; do sleep 0.05; done; cat; }\n") ||
      chmod(dir.file("bin/flac").c_str(), 0755) != 0)
    return false;
  const char* path = std::getenv("PATH");
  env.put("PATH", dir.file("bin") + ":" + (path != nullptr ? path : ""));
  return true;
}

}  // namespace testkit

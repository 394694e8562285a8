// QuickTime atoms, sound descriptions, chunk maps and offsets from any bytes.
#include "sample_file_fuzz.h"

namespace {
constexpr const char* names[] = {"fuzz", "fuzz.mov"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return sample_file_fuzz::run(data, size, names);
}

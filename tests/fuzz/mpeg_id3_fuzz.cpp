// MPEG frame headers, the sync search and ID3v1/ID3v2 tags from any bytes.
#include "sample_file_fuzz.h"

namespace {
constexpr const char* names[] = {"fuzz", "fuzz.mp3", "fuzz.mp2", "fuzz.wav"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return sample_file_fuzz::run(data, size, names);
}

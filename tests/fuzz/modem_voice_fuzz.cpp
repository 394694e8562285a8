// RMD1, PVF1 and PVF2 headers and the ASCII samples from any bytes.
#include "sample_file_fuzz.h"

namespace {
constexpr const char* names[] = {"fuzz", "fuzz.pvf", "fuzz.rmd", "fuzz.gsm"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return sample_file_fuzz::run(data, size, names);
}

// Sun .snd, AIFF/AIFC and Creative Voice headers from any bytes.
#include "sample_file_fuzz.h"

namespace {
constexpr const char* names[] = {"fuzz", "fuzz.au", "fuzz.aiff", "fuzz.voc"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return sample_file_fuzz::run(data, size, names);
}

// Sample files from outside, by the names of the first readers: any bytes go
// through identification, the container readers and the decoders, read from
// memory, and must give a clear error or bounded samples.
#include "sample_file_fuzz.h"

namespace {
// The name decides the extension fallback: one per kind of table row.
constexpr const char* names[] = {"fuzz", "fuzz.wav", "fuzz.au", "fuzz.al", "fuzz.gsm", "fuzz.mp3", "fuzz.fa",
                                 "fuzz.wav.gz"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return sample_file_fuzz::run(data, size, names);
}

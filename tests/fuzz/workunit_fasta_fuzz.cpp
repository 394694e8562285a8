// Work-unit headers and data lines, FASTA text, from any bytes.
#include "sample_file_fuzz.h"

namespace {
constexpr const char* names[] = {"fuzz", "fuzz.fa", "fuzz.fna", "fuzz.wu"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return sample_file_fuzz::run(data, size, names);
}

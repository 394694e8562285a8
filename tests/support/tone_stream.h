// Raw samples for the tests that feed standard input.
#pragma once

#include <cmath>
#include <string>

namespace testkit {

// Mono 16-bit little-endian samples of a sine at f Hz.
inline std::string tone_stream(long samples, double f, double rate, double amplitude) {
  std::string s(static_cast<size_t>(samples) * 2, '\0');
  for (long i = 0; i < samples; ++i) {
    const int v = static_cast<int>(std::lround(amplitude * std::sin(2 * M_PI * f * static_cast<double>(i) / rate)));
    s[2 * i] = static_cast<char>(v & 255);
    s[2 * i + 1] = static_cast<char>((v >> 8) & 255);
  }
  return s;
}

}  // namespace testkit

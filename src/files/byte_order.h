// Integers read from file bytes in the order the format states, whatever the
// host's: one set for every reader and the sample decoder.
#pragma once

#include <cstdint>

constexpr unsigned le16(const unsigned char* p) { return p[0] | p[1] << 8; }
constexpr unsigned be16(const unsigned char* p) { return p[0] << 8 | p[1]; }
constexpr std::int16_t le16s(const unsigned char* p) { return static_cast<std::int16_t>(le16(p)); }
constexpr std::int16_t be16s(const unsigned char* p) { return static_cast<std::int16_t>(be16(p)); }

constexpr unsigned le24(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16; }
// Signed 24-bit values: the three bytes go to the top of a 32-bit word and an
// arithmetic shift brings the sign down.
constexpr std::int32_t le24s(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[2]) << 24)) >> 8;
}
constexpr std::int32_t be24s(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[2] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[0]) << 24)) >> 8;
}

constexpr std::uint32_t le32u(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
constexpr std::uint32_t be32u(const unsigned char* p) {
  return p[3] | p[2] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[0]) << 24;
}
constexpr std::int32_t le32s(const unsigned char* p) { return static_cast<std::int32_t>(le32u(p)); }
constexpr std::int32_t be32s(const unsigned char* p) { return static_cast<std::int32_t>(be32u(p)); }
// Unsigned 32-bit lengths and offsets, widened so that arithmetic on them
// stays signed and cannot wrap.
constexpr long long le32(const unsigned char* p) { return le32u(p); }
constexpr long long be32(const unsigned char* p) { return be32u(p); }

constexpr std::uint64_t le64u(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32u(p)) | static_cast<std::uint64_t>(le32u(p + 4)) << 32;
}
constexpr std::uint64_t be64u(const unsigned char* p) {
  return static_cast<std::uint64_t>(be32u(p + 4)) | static_cast<std::uint64_t>(be32u(p)) << 32;
}

// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "files/audio_file.h"

#include <string>
#include <vector>

#include "analysis/spectrum_file.h"
#include "core/error_dialog.h"
#include "support/temp_dir.h"

namespace {

// Collects every text passed to the error hook while an instance lives. The destructor resets the
// hook to null rather than restoring an earlier one, so the spectrum test ends its first log's
// block before making the second.
struct error_log {
  std::vector<std::string> texts;
  static void record(const char* text, void* data) { static_cast<error_log*>(data)->texts.emplace_back(text); }
  error_log() { set_error_hook(record, this); }
  ~error_log() { set_error_hook(nullptr, nullptr); }
};

}  // namespace

// Each row sets bits before the call because codes 20 and 21 keep the caller's width and derive
// bytes from it (12 bits gives 2 bytes, 20 gives 3). Codes 22 through 29 keep the caller's width
// with zero bytes, and fixed codes overwrite it. Only codes 20 and 21 set an encoding other than
// -1.
TEST(sample_encoding, fills_widths_and_texts) {
  struct row {
    int code, bits_in, add_endianness;
    int bits, bytes, encoding;
    const char* text;
  } rows[] = {
      {1, 0, 1, 8, 1, -1, "ASCII decimal"},
      {4, 0, 1, 8, 1, -1, "A-law companding"},
      {5, 0, 0, 8, 1, -1, "u-law companding"},
      {7, 0, 0, 1, 1, -1, "1 bit binary (lsb)"},
      {9, 0, 1, 8, 1, -1, "8 bit linear (unsigned)"},
      {10, 0, 1, 16, 2, -1, "16 bit linear (little endian)"},
      {10, 0, 0, 16, 2, -1, "16 bit linear"},
      {14, 0, 1, 64, 8, -1, "64 bit double (little endian)"},
      {18, 0, 1, 32, 4, -1, "32 bit float (big endian)"},
      {19, 0, 1, 64, 8, -1, "64 bit double (big endian)"},
      {20, 12, 1, 12, 2, 10, "12 bit linear (little endian)"},
      {20, 12, 0, 12, 2, 10, "12 bit linear"},
      {20, 4, 1, 4, 1, 9, "4 bit linear (unsigned)"},
      {20, 20, 1, 20, 3, 11, "20 bit linear (little endian)"},
      {20, 32, 1, 32, 4, 12, "32 bit linear (little endian)"},
      {21, 8, 1, 8, 1, 8, "8 bit linear (signed)"},
      {21, 16, 1, 16, 2, 15, "16 bit linear (big endian)"},
      {21, 24, 1, 24, 3, 16, "24 bit linear (big endian)"},
      {21, 28, 1, 28, 4, 17, "28 bit linear (big endian)"},
      {22, 5, 1, 5, 0, -1, "unknown"},
      {23, 0, 1, 0, 0, -1, "GSM 6.10"},
      {25, 4, 1, 4, 0, -1, "IMA ADPCM 4 bit"},
      {26, 3, 1, 3, 0, -1, "G.723 ADPCM 3 bit"},
      {26, 4, 1, 4, 0, -1, "G.721 ADPCM 4 bit"},
      {26, 6, 1, 6, 0, -1, ""},
      {27, 2, 1, 2, 0, -1, "Rockwell ADPCM 2 bit"},
      {28, 4, 1, 4, 0, -1, "ZyXEL ADPCM 4 bit"},
      {29, 3, 1, 3, 0, -1, "Digispeech ADPCM 3 bit"},
      {0, 7, 1, 7, 0, -1, "unknown"},
      {30, 7, 1, 7, 0, -1, "unknown"},
      {-5, 7, 1, 7, 0, -1, "unknown"},
  };
  for (const auto& r : rows) {
    // Tags each failure with the row's code and input width, since the loop otherwise gives no row
    // number.
    SCOPED_TRACE(testing::Message() << "code " << r.code << " bits " << r.bits_in);
    audio_file f;
    f.bits = r.bits_in;
    set_sample_encoding(f, r.code, r.add_endianness);
    EXPECT_EQ(f.bits, r.bits);
    EXPECT_EQ(f.bytes_per_sample, r.bytes);
    EXPECT_EQ(f.encoding, r.encoding);
    EXPECT_STREQ(f.encoding_text, r.text);
  }
}

// Once encoding_text is set, a later call changes neither the text nor bytes_per_sample. Here code
// 4 after code 15 still leaves 2 bytes.
TEST(sample_encoding, first_caller_wins) {
  audio_file f;
  set_sample_encoding(f, 15, 1);
  set_sample_encoding(f, 4, 1);
  EXPECT_STREQ(f.encoding_text, "16 bit linear (big endian)");
  EXPECT_EQ(f.bytes_per_sample, 2);
  // A reused record is cleared by its caller first.
  f.encoding_text[0] = '\0';
  set_sample_encoding(f, 4, 1);
  EXPECT_STREQ(f.encoding_text, "A-law companding");
  EXPECT_EQ(f.bytes_per_sample, 1);
}

// Fills 256-entry tables mapping each 8-bit A-law or u-law code to a signed 16-bit sample. The
// checks pin the small and large ends and both u-law zero codes.
TEST(companding, g711_expansion) {
  int16_t a[256], u[256];
  build_alaw_table(a);
  build_ulaw_table(u);
  EXPECT_EQ(a[0x55], -8);
  EXPECT_EQ(a[0xD5], 8);
  EXPECT_EQ(a[0x2A], -32256);  // largest magnitude codes
  EXPECT_EQ(a[0xAA], 32256);
  EXPECT_EQ(u[0x00], -32124);
  EXPECT_EQ(u[0x80], 32124);
  EXPECT_EQ(u[0xFF], 0);
  EXPECT_EQ(u[0x7F], 0);
  // Sign symmetry: flipping the sign bit negates the value.
  for (int i = 0; i < 128; ++i) {
    // A code below 0x80 and the same code with 0x80 set expand to opposite values, so both halves
    // of each table must agree.
    EXPECT_EQ(a[i], -a[i | 0x80]) << i;
    EXPECT_EQ(u[i], -u[i | 0x80]) << i;
  }
  // Within one sign the magnitudes are strictly ordered by code.
  for (int i = 0x81; i < 0xFF; ++i) EXPECT_GT(u[i], u[i + 1]) << i;
}

// Returns a pointer to the first byte that is neither blank nor comma, or null when only such
// bytes remain. Bytes above 0x7f count as blanks: "\x80\xff7" lands on the 7. A minus sign starts
// a field, so ", -4" lands on the dash.
TEST(skip_blank_and_commas, finds_the_next_field) {
  struct row {
    const char* text;
    int offset;  // -1: null
  } rows[] = {
      {"12", 0},       {"  ,, 12", 5},  {"\t\n,3", 3},   {",,,", -1},
      {"", -1},        {"\x80\xff" "7", 2}, {", -4", 2},
  };
  for (const auto& r : rows) {
    const char* p = skip_blank_and_commas(r.text);
    if (r.offset < 0) {
      EXPECT_EQ(p, nullptr) << r.text;
    } else {
      EXPECT_EQ(p, r.text + r.offset) << r.text;
    }
  }
  // Null input returns null instead of being read.
  EXPECT_EQ(skip_blank_and_commas(nullptr), nullptr);
}

// The seeded curve lets the first call prove it returns 1, reports nothing and leaves the file
// unchanged.
TEST(spectrum_file, reports_unwritable_paths_and_keeps_existing_curves) {
  testkit::temp_dir dir;
  ASSERT_TRUE(dir.write("curve", "100.000000 1.000000\n"));
  {
    error_log log;
    EXPECT_EQ(save_spectrum_file(dir.file("curve").c_str(), -1, 1), 1);
    EXPECT_TRUE(log.texts.empty());
  }
  EXPECT_EQ(dir.read("curve"), "100.000000 1.000000\n");
  error_log log;
  const std::string bad = dir.file("no/such/dir/curve");
  EXPECT_EQ(save_spectrum_file(bad.c_str(), 0, 0), -1);
  // One failed save reports exactly one text: the system error message, a space, then the path.
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0], "No such file or directory " + bad);
  // A second argument of 12 also returns -1.
  EXPECT_EQ(save_spectrum_file(dir.file("x").c_str(), 12, 0), -1);
}

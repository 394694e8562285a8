// The raw description's rules apart from the dialog: the custom rate's
// bounds and messages, the record a raw load gets (big-endian codes, fixed
// scales), which controls are sensitive, the start values taken from the
// standard-input settings, and the texts of the custom-rate and scale entries.
#include <gtest/gtest.h>

#include <string>

#include "audio/audio_config.h"
#include "app/apply_options.h"
#include "engine/geometry.h"
#include "files/audio_file.h"
#include "files/file_fixtures.h"
#include "files/raw_params.h"
#include "engine/stream_settings.h"
#include "core/applied_options.h"

namespace {

// Each test starts from the state raw_params_init sets. TearDown also puts back the standard-input
// encoding (10) and turns scaling off, because the start-values test changes those globals.
class raw_params : public ::testing::Test {
 protected:
  void SetUp() override { raw_params_init(); }
  void TearDown() override {
    raw_params_init();
    stdin_stream.encoding = 10;
    scale_factor.scaling_on = 0;
  }
};

// A rate is accepted (1) only from 1 to 1000000000 Hz, fractions included. Anything else gives -1
// and exactly one message. Either way the typed value is stored as typed, so empty text stores 0
// and 5000000000 stays 5e9.
TEST_F(raw_params, custom_rate_bounds_and_messages) {
  const std::string invalid =
      "ERROR, custom sample rate is invalid. \nPlease choose a rate from 1 to 1000000000 Hz.";
  struct row {
    const char* text;
    int result;
    double stored;  // as typed
  } cases[] = {
      {"", -1, 0.0},
      {"0", -1, 0.0},
      {"0.9999", -1, 0.9999},
      {"1000000001", -1, 1000000001.0},
      {"4294967296", -1, 4294967296.0},
      {"5000000000", -1, 5e9},
      {"44100.5", 1, 44100.5},
      {"1", 1, 1.0},
      {"999999999", 1, 999999999.0},
      {"1000000000", 1, 1e9},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh log for each row keeps the count to this one call.
    fixtures::error_log log;
    EXPECT_EQ(raw_params_check_custom_rate(c.text), c.result);
    EXPECT_EQ(raw_settings.custom_rate, c.stored);
    if (c.result == 1) {
      EXPECT_TRUE(log.texts.empty());
    } else {
      ASSERT_EQ(log.texts.size(), 1u);
      EXPECT_EQ(log.texts[0], invalid);
    }
  }
}

// Big-endian codes come out as the format plus 5 (10 to 15, 14 to 19, 12 to 17), while
// little-endian and 8-bit codes keep the format number. Normalization -1 or -2 gives scale 1.0,
// and a count n of 0 or more gives 32767 / 2^n, so 10 gives 32767/1024. Offset, channels,
// decompression and rate are copied unchanged.
TEST_F(raw_params, the_record_of_a_raw_load) {
  struct row {
    int format, endian, normalization;
    int encoding;
    double scale;
  } cases[] = {
      {10, 1, -1, 15, 1.0},           // 16 bit linear, big endian
      {10, 0, -1, 10, 1.0},
      {14, 1, -2, 19, 1.0},
      {8, 1, -1, 8, 1.0},             // 8-bit codes have no byte order
      {13, 0, 10, 13, 32767.0 / 1024},  // "1K"
      {12, 1, 0, 17, 32767.0},        // "1."
      {12, 0, 31, 12, 32767.0 / 2147483648.0},
  };
  for (const row& c : cases) {
    // Format times 100 plus normalization, so the 31-bit row traces as 1231.
    SCOPED_TRACE(c.format * 100 + c.normalization);
    raw_settings.format = c.format;
    raw_settings.endian = c.endian;
    raw_settings.normalization = c.normalization;
    raw_settings.offset = 3;
    raw_settings.channels = 2;
    raw_settings.decompression = 0;
    audio_file f;
    raw_params_fill_record(f, 44100.5);
    EXPECT_EQ(f.open_mode, file_open_mode::raw);
    EXPECT_EQ(f.encoding, c.encoding);
    EXPECT_EQ(f.normalization, c.normalization);
    EXPECT_DOUBLE_EQ(f.scale, c.scale);
    EXPECT_EQ(f.skip_bytes, 3);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.decompress, 0);
    EXPECT_EQ(f.rate, 44100.5);
  }
}

// In these rows the custom-rate entry is sensitive only when the rate is -1, and quadrature only
// with more than one channel. The endian control is sensitive for formats 10, 11 and 14,
// normalization for 11, 1 and 14, and the channels menu for every format but 3.
TEST_F(raw_params, sensitivity_follows_rate_channels_and_format) {
  struct row {
    float rate;
    int channels, format;
    bool custom, quadrature, endian, normalization, channels_menu;
  } cases[] = {
      {-1.0f, 1, 10, true, false, true, false, true},
      {44100.0f, 2, 9, false, true, false, false, true},
      {8000.0f, 1, 11, false, false, true, true, true},
      {8000.0f, 1, 1, false, false, false, true, true},  // ASCII decimal is scaled
      {8000.0f, 3, 3, false, true, false, false, false},  // nucleotide RGB fixes the channels
      {8000.0f, 9, 14, false, true, true, true, true},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.format);
    raw_settings.rate = c.rate;
    raw_settings.channels = c.channels;
    raw_settings.format = c.format;
    const raw_params_sensitivity s = raw_params_sensitive();
    EXPECT_EQ(s.custom_rate, c.custom);
    EXPECT_EQ(s.quadrature, c.quadrature);
    EXPECT_EQ(s.endian, c.endian);
    EXPECT_EQ(s.normalization, c.normalization);
    EXPECT_EQ(s.channels, c.channels_menu);
  }
}

// The standard-input encoding picks format and byte order: 15 gives format 10 big-endian, and 18
// gives 13 big-endian. Scaling on sets normalization -2 and turns format 10 into 13, while 8 stays
// 8.
TEST_F(raw_params, start_values_from_the_standard_input_settings) {
  struct row {
    int stdin_encoding, scaling;
    int format, endian, normalization;
  } cases[] = {
      {10, 0, 10, 0, -1},
      {15, 0, 10, 1, -1},
      {18, 0, 13, 1, -1},
      {17, 0, 12, 0, -1},
      {10, 1, 13, 0, -2},  // a scale factor wants floating-point samples
      {8, 1, 8, 0, -2},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(c.stdin_encoding * 10 + c.scaling);
    stdin_stream.encoding = c.stdin_encoding;
    scale_factor.scaling_on = c.scaling;
    // Scaling is not an argument, so the global set just above must be in place before this call.
    raw_params_defaults(input_config.device_sample_rate, stdin_stream.encoding);
    EXPECT_EQ(raw_settings.format, c.format);
    EXPECT_EQ(raw_settings.endian, c.endian);
    EXPECT_EQ(raw_settings.normalization, c.normalization);
    EXPECT_EQ(raw_settings.offset, 0);
    EXPECT_EQ(raw_settings.decompression, 1);
    EXPECT_EQ(raw_settings.rate, input_config.device_sample_rate);
  }
}

// Rate text drops a zero fraction, and a residue as small as 0.00004 with it. Scale text shows
// 32767 over the scale, so 32767/(32767/3) prints 3 and 32767/4 prints 8191.75.
TEST_F(raw_params, entry_texts) {
  char text[32];
  raw_rate_text(22050.25, text);
  EXPECT_STREQ(text, "22050.25");
  raw_rate_text(7000.0, text);
  EXPECT_STREQ(text, "7000");
  raw_rate_text(12345.00004, text);
  EXPECT_STREQ(text, "12345");
  raw_scale_text(32767.0 / 3.0, text);
  EXPECT_STREQ(text, "3");
  raw_scale_text(4.0, text);
  EXPECT_STREQ(text, "8191.75");
  EXPECT_EQ(raw_rates[0], 4000);
  EXPECT_EQ(raw_rates[3], 9600);
  EXPECT_EQ(raw_rates[7], 19200);
  EXPECT_EQ(raw_rates[raw_rate_count - 1], 192000);
}

}  // namespace

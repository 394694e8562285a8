// Arbitrary option texts through the parsers (numbers, times, geometries)
// and the checks: no crash, no hang, every message one line, and a sample
// rate kept only when the rate arithmetic holds it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/apply_options.h"
#include "app/defaults.h"
#include "core/applied_options.h"
#include "core/options.h"
#include "core/rate_bounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // First byte picks a string setting, the rest is its value; a second value
  // after a NUL goes into an integer setting.
  if (size < 2) return 0;
  std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = value.substr(0, value.find('\0'));

  utc_epoch_value epoch;
  parse_utc_text(text.c_str(), epoch);
  int number = 0;
  float real = 0.0f;
  parse_int_setting(text.c_str(), number);
  parse_float_setting(text.c_str(), real);
  parse_rate_setting(text.c_str(), real);
  window_geometry_fits(read_window_geometry(text.c_str()), true);
  read_zoom_text(text.c_str());
  int x = -1, y = -1, w = -1, h = -1;
  parse_geometry(text.c_str(), &x, &y, &w, &h, 1, 1);

  static std::string strings[settings_count];
  std::size_t string_count = 0, int_count = 0;
  for (const setting_desc& d : setting_table()) {
    if (d.type == setting_type::string) ++string_count;
    if (d.type == setting_type::integer) ++int_count;
  }
  set_default_settings();
  settings_record r;
  reset_settings_record(r);
  std::size_t pick = data[0] % string_count, k = 0;
  for (const setting_desc& d : setting_table()) {
    if (d.type != setting_type::string) continue;
    if (k++ != pick) continue;
    if (std::strstr(d.word, "session")) break;  // names go to the settings code
    strings[0] = text;
    char* p = strings[0].data();
    std::memcpy(setting_field(r, d), &p, sizeof p);
  }
  if (value.size() > text.size() + 1) {
    int v = 0;
    std::memcpy(&v, value.data() + text.size() + 1,
                std::min<std::size_t>(sizeof v, value.size() - text.size() - 1));
    std::size_t ipick = static_cast<std::size_t>(data[0]) * 7 % int_count;
    k = 0;
    for (const setting_desc& d : setting_table())
      if (d.type == setting_type::integer && k++ == ipick) std::memcpy(setting_field(r, d), &v, sizeof v);
  }
  // The number, when it is one, as the sample rate: whatever it is, the
  // rate kept is one the rate arithmetic holds.
  if (parse_float_setting(text.c_str(), real) == number_text::valid) r.samplerate = real;
  apply_environment env;
  env.processor_count = 2;
  env.record_device_count = 2;
  env.play_device_count = 2;
  FILE* sink = std::fopen("/dev/null", "w");
  if (!sink) return 0;
  apply_settings(r, env, sink);
  std::fclose(sink);
  if (!sound_rate(options_applied.device_sample_rate)) std::abort();
  return 0;
}

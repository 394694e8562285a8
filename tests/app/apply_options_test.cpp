// Checking and applying option values, without a display.
// GoogleTest before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "app/apply_options.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "analysis/histogram.h"
#include "analysis/waveform.h"
#include "audio/audio_config.h"
#include "audio/jack_client.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "app/defaults.h"
#include "app/settings_file.h"
#include "core/shortcuts.h"
#include "core/display_settings.h"
#include "app/window_table.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "views/files/file_dialog_windows.h"
#include "engine/window_functions.h"
#include "support/written_settings.h"
#include "app/shared_state_reset.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/screen.h"
#include "core/applied_options.h"
#include "core/settings_paths.h"

namespace {

// The frame looks windows up in the program's rows, as after start-up.
const bool window_rows_installed = (install_window_rows(), true);

// One option as a test gives it: the setting's word without its leading dash, and its text. put
// converts the text by the setting's declared type. A flag carries a null value, which the boolean
// branch never reads.
struct option_value {
  const char* word;
  const char* value;  // null for a flag
};

// Puts values into a record the way the toolkit would convert them.
void put(settings_record& r, const option_value& o) {
  // ASSERT_NE inside a void helper returns from put alone. The failure is still reported, but the
  // calling test carries on with that option left out of the record, so a misspelt word shows up
  // twice: here, and again in whatever the case checks next.
  const setting_desc* d = find_setting_by_word(o.word);
  ASSERT_NE(d, nullptr) << o.word;
  // setting_field gives an untyped address inside the record for this descriptor. Each branch
  // below therefore copies exactly the size of the C type that field holds (Boolean, int, char
  // pointer or float). Writing a wider type would overrun into the next field.
  void* field = setting_field(r, *d);
  switch (d->type) {
    // Any flag word switches its field on, and the value text is ignored. A flag can be set from
    // here but never cleared; clearing relies on reset_settings_record in SetUp.
    case setting_type::boolean: {
      Boolean b = True;
      std::memcpy(field, &b, sizeof b);
      break;
    }
    // atoi reads the leading decimal digits and yields 0 when there are none, so "0" and a
    // non-number land the same. Integer words must always come with a text, because atoi is handed
    // o.value unchecked.
    case setting_type::integer: {
      int v = std::atoi(o.value);
      std::memcpy(field, &v, sizeof v);
      break;
    }
    // The record keeps the option's pointer, not a copy of the text. The string literals in these
    // tables outlive every apply, which is what lets later checks compare against them with
    // strcmp. The const_cast only matches the field's char pointer type.
    case setting_type::string: {
      char* v = const_cast<char*>(o.value);
      std::memcpy(field, &v, sizeof v);
      break;
    }
    // strtof also accepts "inf", "nan" and exponent forms such as "1e12". That lets the cases
    // below reach the range checks with non-finite and out-of-float-precision values exactly as a
    // user could type them.
    case setting_type::real: {
      float v = std::strtof(o.value, nullptr);
      std::memcpy(field, &v, sizeof v);
      break;
    }
  }
}

// Each TEST_F gets fresh globals, the program defaults, an empty record and a fixed fake
// environment. Most tests run many cases inside one TEST_F and call SetUp again before each one,
// because one case's applied values would otherwise carry into the next.
class apply_options_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shared state is cleared first, then the defaults are written over it, and only then is the
    // record emptied. The record must start with no words so that apply sees only the options a
    // case puts into it.
    reset_shared_state();
    set_default_settings();
    reset_settings_record(record);
    // The four processors are what give the default 4 DSP threads and pipeline of 8 that
    // defaults_without_options expects. The 1024-pixel width is what gives -root a 2048-point
    // transform. have_display false keeps the apply step away from any X server.
    env.processor_count = 4;
    env.screen_width = 1024;
    env.screen_height = 768;
    env.record_device_count = 2;
    env.play_device_count = 2;
    env.jack_available = true;
    env.have_display = false;
  }

  // Applies the options and returns everything written to the message stream.
  std::string apply(const std::vector<option_value>& options) {
    for (const option_value& o : options) put(record, o);
    char* text = nullptr;
    std::size_t size = 0;
    // open_memstream collects everything written to out in a growing malloc'd buffer. The text and
    // size are only guaranteed to be current after fflush or fclose, so the stream is closed
    // before either is read.
    FILE* out = open_memstream(&text, &size);
    requests = apply_settings(record, env, out);
    std::fclose(out);
    // The string is built from the explicit size rather than as a C string, and the buffer is then
    // freed because open_memstream allocated it. An apply that printed nothing gives an empty
    // string, which is what the accepting cases compare against.
    std::string result(text, size);
    std::free(text);
    return result;
  }

  // The record is filled by put and read by apply_settings; some tests also read back what apply
  // wrote into it. env is the platform apply believes it runs on. requests holds the last apply's
  // start requests, such as the memory size.
  settings_record record;
  apply_environment env;
  start_requests requests;
};

// With an empty option list nothing may be printed, and every value below is the program default
// reaching its owner. The checks also pin the defaults that later cases rely on when they say a
// value was kept, such as slide 108 with transform 2048.
TEST_F(apply_options_test, defaults_without_options) {
  EXPECT_EQ(apply({}), "");
  EXPECT_EQ(window_type, 5);  // Blackman
  EXPECT_EQ(window_beta, 6.0f);
  EXPECT_EQ(run_mode, run_mode_record);
  EXPECT_EQ(input_config.device_sample_rate, 16000.0f);
  EXPECT_EQ(input_config.rate_index, 5);
  EXPECT_EQ(output_settings.output_fragments, 16);
  EXPECT_EQ(spectro.panel_height, 108);
  EXPECT_EQ(colors.aperture_upper_db, 0);
  EXPECT_EQ(colors.aperture_lower_db, -136);
  EXPECT_EQ(colors.palette_maps[0].palette, 9);
  EXPECT_EQ(colors.palette_maps[2].map, 5);
  EXPECT_EQ(file_dialogs[file_dialog_open].lines, 15);
  EXPECT_EQ(geometry.transform_size, 2048);
  // The default slide of 108 on a 2048-point transform is the ratio the size changes below keep.
  // 4096 points give 216, 1024 give 54, and decimating by 4 gives 27.
  EXPECT_EQ(geometry.slide_size, 108);
  EXPECT_EQ(geometry.mappings_per_group, 3);
  EXPECT_EQ(options_applied.window_type, 5);
  EXPECT_EQ(options_applied.device_sample_rate, 16000.0f);
  EXPECT_EQ(options_applied.rate_index, 5);
  // Derived from env.processor_count 4 by the same rule as decide_thread_counts: four processors
  // give 4 threads and a pipeline of 8, twice the thread count.
  EXPECT_EQ(options_applied.dsp_thread_count, 4);
  EXPECT_EQ(options_applied.dsp_pipeline_size, 8);
  EXPECT_EQ(options_applied.transform_index, 1);
  EXPECT_EQ(modifier_mask, 8);
  EXPECT_EQ(rate_calibration, 1.0);
  EXPECT_EQ(in_channels, 1);
  EXPECT_EQ(out_channels, 2);
  // -1 means no memory size was requested. Only -root in these tests changes it, to 4.
  EXPECT_EQ(requests.memory_megabytes, -1);
  EXPECT_EQ(options_applied.output_noise_on, 0);
}

// Each bad value prints its line and leaves the setting as it was.
TEST_F(apply_options_test, bad_values_print_their_line_and_keep_the_default) {
  // One rejected input: the options put together, the exact text apply must print, and a check
  // that the settings it touched hold what the defaults gave them. Some checks instead expect a
  // clamped value, such as -threads 40 keeping 32 threads and a pipeline of 64.
  struct bad_case {
    std::vector<option_value> options;
    const char* message;
    std::function<bool()> kept;
  };
  // Not every refusal leaves the default. A second coloraperture word is checked against the
  // first: upper -60 narrows lower's range to -136 ... -61. color.1.map 15 with palette 200 prints
  // nothing, yet map reads -1 and palette 0. Palette sliders 600 and -300 are silently held to 511
  // and -200. average.geometry 4000x300 keeps the default size and names that size in the warning.
  // Conflicting switches are resolved by disabling one of them: -monet or -quadrature.
  const std::vector<bad_case> cases = {
      {{{"fftsize", "3000"}}, "ERROR, -fftsize 3000 is not a valid transform size\n",
       [] { return geometry.transform_size == 2048 && geometry.slide_size == 108; }},
      {{{"overlap", "101"}}, "ERROR, -overlap 101 is out of bounds {1 ... 100}\n",
       [] { return geometry.slide_size == 108; }},
      {{{"overlap", "0"}}, "ERROR, -overlap 0 is out of bounds {1 ... 100}\n",
       [] { return geometry.slide_size == 108; }},
      {{{"jumpstep", "0"}}, "ERROR, -jumpstep 0 is out of bounds {1 ... 256}\n",
       [] { return geometry.jump_step_setting == -1; }},
      {{{"jumpstep", "1000"}}, "ERROR, -jumpstep 1000 is out of bounds {1 ... 256}\n",
       [] { return geometry.jump_step_setting == -1; }},
      {{{"debugtimer", "-5"}}, "ERROR, -debugtimer -5 is out of bounds {0 ... 3600000}\n",
       [] { return options_applied.debug_interval >= 0.0; }},
      {{{"spectrum_w_divisions", "-3"}}, "ERROR, -spectrum_w_divisions -3 is out of bounds {0 ... 2048}\n",
       [] { return true; }},
      {{{"threads", "40"}}, "ERROR, -threads 40 is greater than the maximum of 32.\n",
       [] { return options_applied.dsp_thread_count == 32 && options_applied.dsp_pipeline_size == 64; }},
      {{{"pipeline", "0"}}, "ERROR, -pipeline 0 is not allowed.\n",
       [] { return options_applied.dsp_pipeline_size == 8; }},
      {{{"pipeline", "100"}}, "ERROR, -pipeline 100 is greater than the maximum of 64.\n",
       [] { return options_applied.dsp_pipeline_size == 64; }},
      {{{"threads", "0"}, {"pipeline", "8"}}, "ERROR, -pipeline requires threading to be enabled\n",
       [] { return options_applied.dsp_thread_count == 0 && options_applied.dsp_pipeline_size == 0; }},
      {{{"modifier", "hyper"}}, "ERROR, -modifier hyper is not a valid key.\n",
       [] { return modifier_mask == 8; }},
      {{{"spacebar", "jump"}}, "ERROR, -spacebar jump is not a valid mode.\n",
       [] { return spacebar_mode == 0; }},
      {{{"utc", "2024:13:01-00:00:00"}}, "ERROR, -utc 2024:13:01-00:00:00 is not valid.\n",
       [] { return options_applied.utc_fixed == 0; }},
      {{{"utc", "2024:01:01-24:00:00"}}, "ERROR, -utc 2024:01:01-24:00:00 is not valid.\n",
       [] { return options_applied.utc_fixed == 0; }},
      {{{"operation", "frobnicate"}}, "ERROR, -operation frobnicate is not a valid option.\n",
       [] { return options_applied.operation_index == 0; }},
      {{{"transform", "wavelet"}}, "ERROR, -transform wavelet is not a valid option.\n",
       [] { return options_applied.transform_index == 1; }},
      {{{"space", "hyperbolic"}}, "ERROR, -space hyperbolic is not a valid option.\n",
       [] { return options_applied.space_index == 0; }},
      {{{"operation", "addition"}, {"transform", "complexfourier"}},
       "ERROR, x + y operation and complex Fourier transform mismatch.\n",
       [] { return options_applied.operation_index == 0 && options_applied.transform_index == 2; }},
      {{{"operation", "xor"}, {"quadrature", nullptr}},
       "ERROR, xor operation and -quadrature mismatch.\n",
       [] { return options_applied.operation_index == 0; }},
      {{{"transform", "histogram"}, {"space", "phase"}},
       "ERROR, Histogram transform and phase space mismatch.\n",
       [] { return options_applied.space_index == 11; }},
      {{{"transform", "fourier"}, {"space", "linear"}},
       "ERROR, Fourier transform and linear space mismatch.\n",
       [] { return options_applied.space_index == 0; }},
      {{{"monet", nullptr}, {"quadrature", nullptr}},
       "ERROR, too many options are on, disabling -monet\n",
       [] { return options_applied.monet_on == 0 && options_applied.quadrature_on == 1; }},
      {{{"kestrova", nullptr}, {"quadrature", nullptr}},
       "ERROR, too many options are on, disabling -quadrature\n",
       [] { return options_applied.quadrature_on == 0 && options_applied.kestrova_mode == 1; }},
      {{{"decimateby", "3"}}, "ERROR, -decimateby 3 is not a valid decimation ratio\n",
       [] { return options_applied.decimate_by == 1; }},
      {{{"decimateby", "8192"}}, "ERROR, -decimateby 8192 is not a valid decimation ratio\n",
       [] { return options_applied.decimate_by == 1; }},
      {{{"channels", "10"}}, "ERROR, -channels 10 is out of bounds {1 ... 9}\n",
       [] { return in_channels == 1 && out_channels == 2; }},
      {{{"channels", "0"}}, "ERROR, -channels 0 is out of bounds {1 ... 9}\n",
       [] { return in_channels == 1 && out_channels == 2; }},
      {{{"format", "mp3"}}, "ERROR, -format mp3 is not a valid audio format\n",
       [] { return options_applied.stdin_encoding == 10 && options_applied.stdin_bytes_per_sample == 2; }},
      {{{"fragsize", "4"}}, "ERROR, fragment size must be greater than 4 bits\n",
       [] { return options_applied.fragsize_exponent == -1; }},
      {{{"fragsize", "14"}}, "ERROR, fragment size must be less than 14 bits\n",
       [] { return options_applied.fragsize_exponent == -1; }},
      {{{"overlays", "4"}}, "ERROR, -overlays 4 invalid, must be 1, 2, or 3\n",
       [] { return geometry.mappings_per_group == 3; }},
      {{{"devaudio5", "mic"}}, "WARNING, the -devaudio5 device does not exist\n",
       [] { return options_applied.record_device_state[5] == 0; }},
      {{{"devaudio1", "kazoo"}}, "ERROR, -devaudio1 kazoo  is not a valid channel\n",
       [] { return options_applied.record_source[1] == nullptr; }},
      // Values that index tables or size buffers.
      {{{"windowing.type", "11"}}, "ERROR, -windowing.type 11 is out of bounds {0 ... 10}\n",
       [] { return options_applied.window_type == 5; }},
      {{{"Hz_reduction", "5"}}, "ERROR, -Hz_reduction 5 is out of bounds {0 ... 4}\n",
       [] { return geometry.reduction_mode == 1; }},
      {{{"Hz_reduction", "-2"}}, "ERROR, -Hz_reduction -2 is out of bounds {0 ... 4}\n",
       [] { return geometry.reduction_mode == 1; }},
      {{{"color.left", "-5"}}, "ERROR, -color.left -5 is out of bounds {-1 ... 11}\n",
       [] { return get_default_color(1) == -1; }},
      {{{"inchannels", "18"}}, "ERROR, -inchannels 18 is out of bounds {0 ... 17}\n",
       [] { return in_channels == 1; }},
      {{{"outchannels", "1000000"}}, "ERROR, -outchannels 1000000 is out of bounds {0 ... 17}\n",
       [] { return out_channels == 2; }},
      {{{"average.last_bank", "12"}}, "ERROR, -average.last_bank 12 is out of bounds {0 ... 11}\n",
       [] { return options_applied.average_last_bank == 11; }},
      {{{"equalization.type", "10"}}, "ERROR, -equalization.type 10 is out of bounds {0 ... 9}\n",
       [] { return options_applied.equalization_type == 0; }},
      {{{"equalization.alpha", "1001"}}, "ERROR, -equalization.alpha 1001 is out of bounds {0 ... 1000}\n",
       [] { return options_applied.equalization_alpha == 1.0f; }},
      {{{"equalization.level", "-15"}}, "ERROR, -equalization.level -15 is not one of 0, -10, ..., -140\n",
       [] { return options_applied.equalization_level == 0; }},
      {{{"equalization.level", "10"}}, "ERROR, -equalization.level 10 is not one of 0, -10, ..., -140\n",
       [] { return options_applied.equalization_level == 0; }},
      {{{"histogram.zoom", "17x1+0+0"}}, "ERROR, -histogram.zoom 17 is out of bounds {0 ... 8}\n",
       [] { return options_applied.histogram_zoom[0] == -1; }},
      {{{"driftintegrator.beamslices", "70000"}},
       "ERROR, -driftintegrator.beamslices 70000 is out of bounds {0 ... 65536}\n",
       [] { return options_applied.beam_slices == 0; }},
      {{{"driftintegrator.limiter", "1001"}},
       "ERROR, -driftintegrator.limiter 1001 is out of bounds {1 ... 1000}\n",
       [] { return options_applied.limiter == 1.0f; }},
      {{{"driftintegrator.limiter", "0"}}, "ERROR, -driftintegrator.limiter 0 is out of bounds {1 ... 1000}\n",
       [] { return options_applied.limiter == 1.0f; }},
      {{{"driftintegrator.paste_algorithm", "4"}},
       "ERROR, -driftintegrator.paste_algorithm 4 is out of bounds {0 ... 3}\n",
       [] { return options_applied.paste_algorithm == 0; }},
      {{{"driftintegrator.auto_drift_quality", "11"}},
       "ERROR, -driftintegrator.auto_drift_quality 11 is out of bounds {1 ... 10}\n",
       [] { return options_applied.auto_drift_quality == 1; }},
      {{{"driftintegrator.increment", "500001"}},
       "ERROR, -driftintegrator.increment 500001 is out of bounds {1 ... 500000}\n",
       [] { return options_applied.increment == 1000; }},
      {{{"driftintegrator.optimumoverlap", "5"}},
       "ERROR, -driftintegrator.optimumoverlap 5 is out of bounds {-4 ... 4}\n",
       [] { return options_applied.optimum_overlap == 1; }},
      {{{"infrags", "-7"}}, "ERROR, -infrags -7 is out of bounds {0 ... 32767}\n",
       [] { return options_applied.infrags == -1; }},
      {{{"outfrags", "40000"}}, "ERROR, -outfrags 40000 is out of bounds {0 ... 32767}\n",
       [] { return options_applied.outfrags == 16; }},
      {{{"inmask2", "9"}}, "ERROR, -inmask2 9 is out of bounds {0 ... 3}\n",
       [] { return options_applied.record_channel_mask[2] == -1; }},
      {{{"windowing.beta", "4001"}}, "ERROR, -windowing.beta 4001 is out of bounds {0 ... 4000}\n",
       [] { return window_beta == 6.0f; }},
      {{{"color.1.palette", "-2"}}, "ERROR, -color.1.palette -2 is out of bounds {-1 ... 2147483647}\n",
       [] { int p = 0; get_palette_options(1, nullptr, nullptr, &p); return p == 0; }},
      {{{"coloraperture.upper", "5"}}, "ERROR, -coloraperture.upper 5 is out of bounds {-134 ... 0}\n",
       [] { return colors.aperture_upper_db == 0 && colors.aperture_lower_db == -136; }},
      {{{"coloraperture.upper", "-135"}},
       "ERROR, -coloraperture.upper -135 is out of bounds {-134 ... 0}\n",
       [] { return colors.aperture_upper_db == 0; }},
      {{{"coloraperture.lower", "-1"}}, "ERROR, -coloraperture.lower -1 is out of bounds {-136 ... -2}\n",
       [] { return colors.aperture_lower_db == -136; }},
      {{{"coloraperture.lower", "-137"}},
       "ERROR, -coloraperture.lower -137 is out of bounds {-136 ... -2}\n",
       [] { return colors.aperture_lower_db == -136; }},
      {{{"coloraperture.upper", "-60"}, {"coloraperture.lower", "-60"}},
       "ERROR, -coloraperture.lower -60 is out of bounds {-136 ... -61}\n",
       [] { return colors.aperture_upper_db == -60 && colors.aperture_lower_db == -136; }},
      {{{"color.1.map", "15"}, {"color.1.palette", "200"}}, "",
       [] { int m = 0, p = 0; get_palette_options(1, nullptr, &m, &p); return m == -1 && p == 0; }},
      {{{"color.0.1.0", "600"}, {"color.0.0.0", "-300"}}, "",
       [] { return get_palette_slider(0, 1, 0) == 511 && get_palette_slider(0, 0, 0) == -200; }},
      {{{"average.timer", "-3"}}, "ERROR, -average.timer -3 is out of bounds {0 ... 4}\n",
       [] { return options_applied.average_timer == 0; }},
      {{{"average.timer", "5"}}, "ERROR, -average.timer 5 is out of bounds {0 ... 4}\n",
       [] { return options_applied.average_timer == 0; }},
      // The play deck's sliders reach 0 to 1024; its gain menu -24 to +90 dB by 6.
      {{{"playdeck.lpf", "1025"}}, "ERROR, -playdeck.lpf 1025 is out of bounds {0 ... 1024}\n",
       [] { return play_effects.lpf == 768; }},
      {{{"playdeck.hpf", "-2"}}, "ERROR, -playdeck.hpf -2 is out of bounds {0 ... 1024}\n",
       [] { return play_effects.hpf == 256; }},
      {{{"playdeck.digital_gain", "1000000"}},
       "ERROR, -playdeck.digital_gain 1000000 is out of bounds {-24 -18 -12 -6 0 6 12 18 24 30 36 42 48 54 60 66 "
       "72 78 84 90}\n",
       [] { return play_effects.digital_gain == 0 && play_effects.gain_factor == 1.0f; }},
      {{{"playdeck.digital_gain", "3"}},
       "ERROR, -playdeck.digital_gain 3 is out of bounds {-24 -18 -12 -6 0 6 12 18 24 30 36 42 48 54 60 66 72 78 "
       "84 90}\n",
       [] { return play_effects.digital_gain == 0 && play_effects.gain_factor == 1.0f; }},
      {{{"playdeck.digital_gain", "90"}, {"playdeck.lpf", "1024"}, {"playdeck.hpf", "0"}}, "",
       [] { return play_effects.digital_gain == 90 && play_effects.lpf == 1024 && play_effects.hpf == 0; }},
      // Timer and decay durations are the menu's durations, milliseconds included.
      {{{"average.duration", "7"}},
       "ERROR, -average.duration 7 is out of bounds {0 -25 -50 -100 -250 -500 1 2 5 10 15 30 60 120 300 600 900 "
       "1800 3600 7200 18000 36000 54000 86400}\n",
       [] { return options_applied.average_duration == 60; }},
      {{{"histogram.decay", "-30"}},
       "ERROR, -histogram.decay -30 is out of bounds {0 -25 -50 -100 -250 -500 1 2 5 10 15 30 60 120 300 600 900 "
       "1800 3600 7200 18000 36000 54000 86400}\n",
       [] { return options_applied.histogram_decay == 0; }},
      {{{"histogram.zoom", "7x5+0+0"}},
       "ERROR, -histogram.zoom 5 is out of bounds {1 2 3 4 6 8 12 16 24 32 48 64 128 256 512 1024 2048 4096 8192}\n",
       [] { return options_applied.histogram_zoom[0] == 7 && options_applied.histogram_zoom[1] == -1; }},
      {{{"average.geometry", "4000x300+10+20"}},
       "WARNING, -average.geometry 4000x300 is larger than 2048x2048, the default size is kept\n",
       [] { return average_window_state.placement.width == 65536 && average_window_state.placement.height == 410; }},
      {{{"histogram.geometry", "600x2049+0+0"}},
       "WARNING, -histogram.geometry 600x2049 is larger than 2048x2048, the default size is kept\n",
       [] { return histogram_window_state.placement.width == 512 && histogram_window_state.placement.height == 256; }},
      {{{"histogram.geometry", "600x300+0+0"}}, "",
       [] { return histogram_window_state.placement.width == 600 && histogram_window_state.placement.height == 300; }},
      {{{"average.zoom", "2x2-8+0"}}, "ERROR, -average.zoom -8 is out of bounds {0 ... 32767}\n",
       [] { return options_applied.average_zoom[0] == 2 && options_applied.average_zoom[2] == -1; }},
      // Zoom factors come from tables with gaps: a refusal names them all.
      {{{"average.zoom", "3x5+0+0"}},
       "ERROR, -average.zoom 3 is out of bounds {1 2 4 8 16 32 64}\n"
       "ERROR, -average.zoom 5 is out of bounds {1 2 3 4 6 8 12 16 24 32 48 64 96 128}\n",
       [] { return options_applied.average_zoom[0] == -1 && options_applied.average_zoom[1] == -1; }},
      {{{"spectro.zoom", "3x1+40+0"}}, "ERROR, -spectro.zoom 3 is out of bounds {1 2 4 8 16 32 64}\n",
       [] { return spectro.hz_scale == 1 && spectro.first_bin == 40; }},
      {{{"spectro.zoom", "48x1+0+0"}}, "ERROR, -spectro.zoom 48 is out of bounds {1 2 4 8 16 32 64}\n",
       [] { return spectro.hz_scale == 1; }},
      // One range for every value: the true rate above 0, at most twice the nominal.
      {{{"calibratesr", "inf"}}, "ERROR, -calibratesr inf is out of bounds {-999999 ... 1000000}\n",
       [] { return rate_calibration == 1.0; }},
      {{{"calibratesr", "nan"}}, "ERROR, -calibratesr nan is out of bounds {-999999 ... 1000000}\n",
       [] { return rate_calibration == 1.0; }},
      {{{"calibratesr", "-2000000"}},
       "ERROR, -calibratesr -2000000.000000 is out of bounds {-999999 ... 1000000}\n",
       [] { return rate_calibration == 1.0; }},
      {{{"calibratesr", "-1000000"}},
       "ERROR, -calibratesr -1000000.000000 is out of bounds {-999999 ... 1000000}\n",
       [] { return rate_calibration == 1.0; }},
      {{{"calibratesr", "1e12"}},
       "ERROR, -calibratesr 999999995904.000000 is out of bounds {-999999 ... 1000000}\n",
       [] { return rate_calibration == 1.0; }},
      {{{"basefrequency", "nan"}}, "ERROR, -basefrequency nan is not a valid number.\n",
       [] { return base_frequency == 0.0f; }},
      {{{"scaleby", "-inf"}}, "ERROR, -scaleby -inf is not a valid number.\n",
       [] { return scale_factor.scaling_on == 0 && scale_factor.unity == 1; }},
      // The value kept names itself; the range is every rate the rate
      // arithmetic holds, from the smallest to the largest accepted.
      {{{"samplerate", "-5"}}, "ERROR, -samplerate -5.000000 is out of bounds {1 ... 1000000000}\n",
       [] { return options_applied.device_sample_rate == 16000.0f; }},
      {{{"samplerate", "0.5"}}, "ERROR, -samplerate 0.500000 is out of bounds {1 ... 1000000000}\n",
       [] { return options_applied.device_sample_rate == 16000.0f; }},
      {{{"samplerate", "2147483647"}},
       "ERROR, -samplerate 2147483648.000000 is out of bounds {1 ... 1000000000}\n",
       [] { return options_applied.device_sample_rate == 16000.0f && options_applied.custom_sample_rate == 0.0f; }},
      {{{"samplerate", "2147483648"}},
       "ERROR, -samplerate 2147483648.000000 is out of bounds {1 ... 1000000000}\n",
       [] { return options_applied.device_sample_rate == 16000.0f && options_applied.custom_sample_rate == 0.0f; }},
      {{{"samplerate", "1000000064"}},
       "ERROR, -samplerate 1000000064.000000 is out of bounds {1 ... 1000000000}\n",
       [] { return options_applied.device_sample_rate == 16000.0f; }},
      {{{"samplerate", "4294967296"}},
       "ERROR, -samplerate 4294967296.000000 is out of bounds {1 ... 1000000000}\n",
       [] { return options_applied.device_sample_rate == 16000.0f; }},
      {{{"samplerate", "inf"}}, "ERROR, -samplerate inf is out of bounds {1 ... 1000000000}\n",
       [] { return options_applied.device_sample_rate == 16000.0f; }},
      {{{"samplerate", "nan"}}, "ERROR, -samplerate nan is out of bounds {1 ... 1000000000}\n",
       [] { return options_applied.device_sample_rate == 16000.0f; }},
      // Echoed texts are cut and control characters shown as "?".
      {{{"modifier", "\x1b[2Jhyper-hyper-hyper-hyper-hyper-hyper-hyper-hyper-hyper-hyper-hyper"}},
       "ERROR, -modifier ?[2Jhyper-hyper-hyper-hyper-hyper-hyper-hyper-hyper-hyper-hyper-... is not a valid key.\n",
       [] { return modifier_mask == 8; }},
      {{{"file.open.lines", "0"}}, "ERROR, -file.open.lines 0 is out of bounds {1 ... 1000}\n",
       [] { return options_applied.file_lines[0] == 15; }},
      {{{"spectro.zoom", "65x1+0+0"}}, "ERROR, -spectro.zoom 65 is out of bounds {1 2 4 8 16 32 64}\n",
       [] { return spectro.hz_scale == 1; }},
  };
  // SetUp runs again for every case, because one TEST_F covers all the cases. Without it, an
  // earlier case's words would still sit in the record and its applied values in the globals.
  for (const bad_case& c : cases) {
    SetUp();
    std::string label;
    // The label rebuilds the command line for failure output. A flag's null value prints as an
    // empty text, since streaming a null char pointer into a std::string is not allowed.
    for (const option_value& o : c.options) label += std::string("-") + o.word + " " + (o.value ? o.value : "") + " ";
    // The printed value is the number after conversion, not the typed text. -samplerate 2147483647
    // echoes 2147483648.000000 because a float holds no closer value. 1000000064 is the next float
    // above 1e9, so it is the smallest value just past the bound. 1e12 echoes 999999995904.000000.
    EXPECT_EQ(apply(c.options), c.message) << label;
    EXPECT_TRUE(c.kept()) << label;
  }
}

// Every number of a zoom text is read whole: one past an int, or past its
// window's range, is named as written and that number of the zoom is left
// as it was, where a 32-bit reading wrapped it to a value in range.
TEST_F(apply_options_test, zoom_numbers_are_read_whole) {
  // One option per case, because each zoom word holds several numbers. The check names which of
  // them were refused and which were taken.
  struct zoom_case {
    option_value option;
    const char* message;
    std::function<bool()> kept;
  };
  // -1 marks a zoom number that was not set. A refused number is left at -1 rather than wrapped or
  // clamped.
  const auto average_unset = [](int i) { return options_applied.average_zoom[i] == -1; };
  const auto histogram_unset = [](int i) { return options_applied.histogram_zoom[i] == -1; };
  // The cases pick values a 32-bit reading would wrap into range. 4294967304 is 2^32 + 8, which
  // would wrap to 8 and pass {0 ... 8}. 4294967297 would wrap to 1, which is in every zoom table.
  // 4294967296 would wrap to 0. Only the number that is too large is refused; the numbers beside
  // it are still taken.
  const std::vector<zoom_case> cases = {
      {{"histogram.zoom", "4294967304x1"}, "ERROR, -histogram.zoom 4294967304 is out of bounds {0 ... 8}\n",
       [&] { return histogram_unset(0) && options_applied.histogram_zoom[1] == 1; }},
      {{"histogram.zoom", "99999999999999999999x1"},
       "ERROR, -histogram.zoom 99999999999999999999 is out of bounds {0 ... 8}\n", [&] { return histogram_unset(0); }},
      {{"histogram.zoom", "7x4294967297"},
       "ERROR, -histogram.zoom 4294967297 is out of bounds "
       "{1 2 3 4 6 8 12 16 24 32 48 64 128 256 512 1024 2048 4096 8192}\n",
       [&] { return options_applied.histogram_zoom[0] == 7 && histogram_unset(1); }},
      {{"histogram.zoom", "7x1+65536-4294967295"},
       "ERROR, -histogram.zoom +65536 is out of bounds {0 ... 65535}\n"
       "ERROR, -histogram.zoom -4294967295 is out of bounds {0 ... 65536}\n",
       [&] { return histogram_unset(2) && histogram_unset(3); }},
      {{"spectro.zoom", "4294967297x1"}, "ERROR, -spectro.zoom 4294967297 is out of bounds {1 2 4 8 16 32 64}\n",
       [] { return spectro.hz_scale == 1; }},
      {{"spectro.zoom", "1x1+2147483647"}, "ERROR, -spectro.zoom +2147483647 is out of bounds {0 ... 32767}\n",
       [] { return spectro.first_bin == 0; }},
      {{"spectro.zoom", "4x1+32768+0"}, "ERROR, -spectro.zoom +32768 is out of bounds {0 ... 32767}\n",
       [] { return spectro.hz_scale == 4 && spectro.first_bin == 0; }},
      {{"average.zoom", "4294967297x1"}, "ERROR, -average.zoom 4294967297 is out of bounds {1 2 4 8 16 32 64}\n",
       [&] { return average_unset(0) && options_applied.average_zoom[1] == 1; }},
      {{"average.zoom", "2x2+4294967296+2049"},
       "ERROR, -average.zoom +4294967296 is out of bounds {0 ... 32767}\n"
       "ERROR, -average.zoom +2049 is out of bounds {0 ... 2048}\n",
       [&] { return options_applied.average_zoom[0] == 2 && average_unset(2) && average_unset(3); }},
      {{"waveform.zoom", "1x4294967304+0+0"},
       "ERROR, -waveform.zoom 4294967304 is out of bounds "
       "{1 2 3 4 6 8 12 16 24 32 48 64 128 256 512 1024 2048 4096 8192}\n",
       [] { return options_applied.waveform_vertical_zoom == -1; }},
      // What a quit writes, unset numbers as -1, and the largest of each.
      {{"histogram.zoom", "5x-1-1-1"}, "", [&] {
         // "5x-1-1-1" is what a quit writes for a histogram with only its horizontal zoom chosen.
         // The -1 vertical factor is taken as 1, while the two offsets stay at the -1 unset mark.
         // The round trip therefore prints nothing.
         return options_applied.histogram_zoom[0] == 5 && options_applied.histogram_zoom[1] == 1 && histogram_unset(2) &&
                histogram_unset(3);
       }},
      {{"histogram.zoom", "8x8192+65535+65536"}, "", [] {
         // The largest value each histogram number accepts: 8192 is the top of its vertical table,
         // and the two offsets reach 65535 and 65536, matching the bounds in the refusal messages
         // above.
         return options_applied.histogram_zoom[1] == 8192 && options_applied.histogram_zoom[2] == 65535 &&
                options_applied.histogram_zoom[3] == 65536;
       }},
      {{"average.zoom", "64x128+32767+2048"}, "", [] {
         // The largest average zoom: 64 and 128 end its two factor tables, and 32767 and 2048 are
         // the upper bounds its offset messages name.
         return options_applied.average_zoom[0] == 64 && options_applied.average_zoom[1] == 128 &&
                options_applied.average_zoom[2] == 32767 && options_applied.average_zoom[3] == 2048;
       }},
      {{"spectro.zoom", "64x-4+32767+0"}, "", [] { return spectro.hz_scale == 64 && spectro.first_bin == 32767; }},
  };
  const auto spectro_before = spectro;  // the zoom would size later tests' history
  // Each zoom case starts from fresh defaults too. The spectrogram record is not trusted to SetUp,
  // so it is restored once, after the loop, from the copy taken before it.
  for (const zoom_case& c : cases) {
    SetUp();
    // Every zoom case has a value text. Adding a null pointer to a std::string here would be
    // undefined, unlike the flag-aware label in the other loops.
    const std::string label = std::string("-") + c.option.word + " " + c.option.value;
    EXPECT_EQ(apply({c.option}), c.message) << label;
    EXPECT_TRUE(c.kept()) << label;
  }
  spectro = spectro_before;
}

// Each accepted input must print nothing at all, and its check reads the value where the subsystem
// that owns it keeps it.
TEST_F(apply_options_test, good_values_reach_their_owners) {
  struct good_case {
    std::vector<option_value> options;
    std::function<bool()> applied;
  };
  // Changing only the transform size keeps the overlap, so the slide scales with it: 2048 to 4096
  // turns 108 into 216. -overlap 50 gives half the transform, 1024 or 2048. A direct -slidesize is
  // held within 1 and the 2048-point window, so 100000 gives 2048 and -5 gives 1.
  const std::vector<good_case> cases = {
      // Same overlap after the size change: the slide is rescaled.
      {{{"fftsize", "4096"}}, [] { return geometry.transform_size == 4096 && geometry.slide_size == 216; }},
      {{{"fftsize", "4096"}, {"overlap", "50"}}, [] { return geometry.slide_size == 2048; }},
      {{{"overlap", "50"}}, [] { return geometry.slide_size == 1024; }},
      {{{"slidesize", "300"}}, [] { return geometry.slide_size == 300; }},
      // A direct slide size is held within 1 .. window length.
      {{{"slidesize", "100000"}}, [] { return geometry.slide_size == 2048; }},
      {{{"slidesize", "-5"}}, [] { return geometry.slide_size == 1; }},
      {{{"decimateby", "1"}}, [] { return options_applied.decimate_by == 1; }},
      {{{"decimateby", "4"}}, [] {
         // Decimating by 4 stores its log2, 2, and divides the default slide by the same factor:
         // 108 / 4 = 27.
         return options_applied.decimate_by == 4 && options_applied.decimate_log2 == 2 &&
                geometry.slide_size == 27;
       }},
      {{{"calibratesr", "100"}}, [] { return rate_calibration == 1.0001; }},
      {{{"calibratesr", "-999999"}}, [] { return rate_calibration == 1.0 - 0.999999; }},
      {{{"calibratesr", "1000000"}}, [] { return rate_calibration == 2.0; }},
      {{{"samplerate", "44100"}}, [] {
         // 44100 is in the rate table, at index 9, so no custom rate is recorded and the custom
         // value stays 0.
         return options_applied.device_sample_rate == 44100.0f && options_applied.rate_index == 9 &&
                options_applied.custom_sample_rate == 0.0f;
       }},
      {{{"samplerate", "12345"}}, [] {
         // 12345 is not a table rate: the index becomes -1 and the custom value carries the rate
         // itself.
         return options_applied.rate_index == -1 && options_applied.custom_sample_rate == 12345.0f;
       }},
      {{{"samplerate", "1"}}, [] {
         // The smallest accepted rate. As a non-table rate it appears both as the device rate and
         // as the custom rate.
         return options_applied.device_sample_rate == 1.0f && options_applied.custom_sample_rate == 1.0f;
       }},
      {{{"samplerate", "1000000000"}}, [] {
         // The largest accepted rate. 1e9 is exactly representable as a float, which is why an
         // equality check works here, while 1000000064, one float step higher, is refused.
         return options_applied.device_sample_rate == 1e9f && options_applied.custom_sample_rate == 1e9f;
       }},
      {{{"modifier", "CTRL"}}, [] { return modifier_mask == 4; }},
      {{{"modifier", "meta"}}, [] { return modifier_mask == 64; }},
      {{{"spacebar", "playpause"}}, [] { return spacebar_mode == 4; }},
      {{{"utc", "07-01-02 03:04:05"}}, [] {
         // A two-digit year takes a century: 07 becomes 2007, as 79 becomes 2079 and 80 becomes
         // 1980 in utc_texts. "-" and a space are accepted as separators. The written month and
         // day 01 and 02 are stored as 0 and 1, and a missing fraction gives 0 microseconds.
         const utc_epoch_value& e = options_applied.epoch;
         return options_applied.utc_fixed && e.year == 2007 && e.month == 0 && e.day == 1 &&
                e.hour == 3 && e.minute == 4 && e.second == 5 && e.microsecond == 0;
       }},
      {{{"utc", "2024:02:29-23:59:60.123456"}}, [] {
         // A leap day and a leap second of 60 are both accepted. Six fraction digits are taken as
         // microseconds, where five are refused in utc_texts.
         return options_applied.epoch.second == 60 && options_applied.epoch.microsecond == 123456;
       }},
      {{{"noise", "0"}}, [] { return options_applied.output_noise_on && options_applied.output_noise_level == 32767.0f; }},
      {{{"noise", "-20"}}, [] {
         // The noise level is in dB below full scale. 0 gives 32767, and -20 gives 32767 ×
         // 10^(-20/20) = 3276.7, compared within a float tolerance.
         return options_applied.output_noise_on && std::abs(options_applied.output_noise_level - 3276.7f) < 0.01f;
       }},
      {{{"transform", "histogram"}}, [] { return options_applied.space_index == 11; }},
      {{{"transform", "bitraster"}}, [] { return options_applied.space_index == 9; }},
      {{{"operation", "-Hz"}}, [] { return options_applied.operation_index == 12; }},
      {{{"channels", "9"}}, [] { return in_channels == 9 && out_channels == 9; }},
      {{{"inchannels", "0"}, {"outchannels", "0"}}, [] { return in_channels == 1 && out_channels == 2; }},
      {{{"format", "BE32F"}}, [] {
         // Format words are matched without regard to case, as "CTRL" is for -modifier. BE32F
         // selects encoding 18 at four bytes a sample.
         return options_applied.stdin_encoding == 18 && options_applied.stdin_bytes_per_sample == 4;
       }},
      {{{"devaudio", "mic"}, {"inmask", "1"}}, [] {
         // -devaudio with no number addresses device 0. Giving it a source marks that device on,
         // and -inmask without a number sets the same device's channel mask.
         return options_applied.record_device_state[0] == 1 &&
                std::strcmp(options_applied.record_source[0], "mic") == 0 &&
                options_applied.record_channel_mask[0] == 1;
       }},
      {{{"jack", nullptr}, {"inchannels", "2"}}, [] {
         // JACK with two input channels enables both input ports, giving mask 3, bits 0 and 1. It
         // switches every record device off and turns the JACK output on with the same mask.
         return options_applied.jack_in_on && options_applied.jack_in_ports == 2 &&
                options_applied.jack_in_mask == 3 && options_applied.all_record_devices_off &&
                options_applied.jack_out_on && options_applied.jack_out_mask == 3;
       }},
      {{{"jack", nullptr}, {"inchannels", "3"}, {"inmask", "13"}, {"outmask", "2"}}, [] {
         // With three ports, -inmask 13 (binary 1101) keeps only the bits for ports that exist: 13
         // & 7 = 5. The mask goes to JACK, so record device 0's mask stays at its unset -1.
         return options_applied.jack_in_mask == 5 && options_applied.jack_out_mask == 2 &&
                options_applied.record_channel_mask[0] == -1;
       }},
      {{{"inconnect", "a-very-long-client-name-that-does-not-fit-in-32"}}, [] {
         // The 47-character client name is cut to its first 31 characters,
         // "a-very-long-client-name-that-do", which leaves room for the terminator in a 32-byte
         // field.
         return std::strcmp(options_applied.jack_in_connect, "a-very-long-client-name-that-do") == 0;
       }},
      {{{"stdin", nullptr}}, [] {
         // -stdin switches every record device off and gives the standard-input reader its buffer.
         // The check reads the buffer pointer as a truth value.
         return stdin_on == 1 && options_applied.all_record_devices_off && stdin_read_buffer;
       }},
      {{{"color.mono", "40"}}, [] { return get_default_color(0) == 11; }},
      {{{"windowing.type", "6"}, {"windowing.beta", "850"}}, [] {
         // The beta is given in hundredths, so 850 becomes 8.5. The default 6.0 is written back as
         // "600" in the rich-record test below. The window type reaches both the live variable and
         // the applied record.
         return window_type == 6 && window_beta == 8.5f && options_applied.window_type == 6;
       }},
      {{{"color.1.1.2", "77"}}, [] { return get_palette_slider(1, 1, 2) == 77 && get_palette_slider(1, 1, 1) == -100137; }},
      {{{"average.geometry", "640x480+10-20"}}, [] {
         // The placement is found through the window rows installed at start-up. A negative y is
         // kept as given: -20 is not clamped to the screen.
         const window_placement& p = window_placement_of(window_average);
         return p.width == 640 && p.height == 480 && p.x == 10 && p.y == -20;
       }},
      {{{"stats.geometry", "+5+6"}, {"stats", nullptr}}, [] {
         // A position-only geometry sets x and y but no size. The separate -stats flag is what
         // marks the window shown.
         return small_windows.stats.x == 5 && small_windows.stats.y == 6 && small_windows.stats.shown;
       }},
      {{{"measurement.SNR.geometry", "+7+8"}, {"measurement.SNR.desktop", "2"}}, [] {
         // The SNR word fills slot 16 of the measurement placements with its position and desktop.
         // Slot 15 stays not given, so a word only touches its own slot.
         const measurement_placement& m = options_applied.measurements[16];
         return m.given && m.x == 7 && m.y == 8 && m.desktop == 2 && !options_applied.measurements[15].given;
       }},
      {{{"average.autosave", nullptr}, {"average.duration", "5"}}, [] { return options_applied.average_duration == 10; }},
      {{{"average.autosave", nullptr}, {"average.duration", "-25"}}, [] { return options_applied.average_duration == 10; }},
      {{{"average.duration", "-25"}}, [] { return options_applied.average_duration == -25; }},
      {{{"peakhold", nullptr}}, [] { return spectro.peak_smoothing == 1 && spectro.peak_decay == 0.0f; }},
      {{{"spectro.zoom", "4x1+100+0"}}, [] { return spectro.hz_scale == 4 && spectro.first_bin == 100; }},
      {{{"threads", "1"}}, [] { return options_applied.dsp_thread_count == 1 && options_applied.dsp_pipeline_size == 2; }},
      {{{"root", nullptr}}, [] {
         // Under -root, with the fixture's 1024-pixel screen, the transform is 2048 points and the
         // spectrum panel is switched off. root_window_transform_size_follows_the_screen covers
         // other widths.
         return root_window_mode == 1 && geometry.transform_size == 2048 && spectro.spectrum_on == 0;
       }},
  };
  // Same per-case reset as the rejecting loop. Any message at all counts as a failure here.
  for (const good_case& c : cases) {
    SetUp();
    std::string label;
    for (const option_value& o : c.options) label += std::string("-") + o.word + " " + (o.value ? o.value : "") + " ";
    EXPECT_EQ(apply(c.options), "") << label;
    EXPECT_TRUE(c.applied()) << label;
  }
}

// The decided values land in the records of the subsystems that own them.
TEST_F(apply_options_test, owners_receive_their_start_values) {
  // All twenty-one words are given in one apply and must print nothing. The checks that follow
  // read each value from the subsystem record that will use it at start-up, not from
  // options_applied.
  EXPECT_EQ(apply({{"infrags", "4"},
                   {"outfrags", "8"},
                   {"fragsize", "9"},
                   {"samplerate", "48000"},
                   {"stdout", nullptr},
                   {"playdeck.lpf", "500"},
                   {"playdeck.surround_matrix_off", nullptr},
                   {"playdeck.geometry", "+30+40"},
                   {"average.last_bank", "3"},
                   {"average.zoom", "2x3+4+5"},
                   {"histogram.decay", "-50"},
                   {"waveform.windowing_off", nullptr},
                   {"driftintegrator.limiter", "500"},
                   {"driftintegrator.driftrate", "150"},
                   {"equalization.type", "2"},
                   {"equalization.alpha", "150"},
                   {"file.open.lines", "20"},
                   {"file.save.directory", "/tmp"},
                   {"inputmapping.geometry", "+1+2"},
                   {"inconnect", "system"},
                   {"jackd", "studio"}}),
            "");
  EXPECT_EQ(input_config.input_fragments, 4);
  EXPECT_EQ(input_config.device_sample_rate, 48000.0f);
  EXPECT_EQ(output_settings.output_fragments, 8);
  EXPECT_EQ(output_settings.fragsize_exponent, 9);
  // The -stdout flag turns the standard output stream on.
  EXPECT_EQ(stdout_stream.enabled, 1);
  EXPECT_EQ(play_effects.lpf, 500);
  // A flag named _off clears the setting it names: the surround matrix reads 0.
  EXPECT_EQ(play_effects.surround_matrix, 0);
  EXPECT_EQ(play_deck_state.x, 30);
  EXPECT_EQ(play_deck_state.y, 40);
  EXPECT_EQ(average_window_state.last_bank, 3);
  EXPECT_EQ(average_window_state.zoom[0], 2);
  EXPECT_EQ(average_window_state.zoom[3], 5);
  EXPECT_EQ(histogram_window_state.histogram_decay, -50);
  EXPECT_EQ(waveform_state.windowing_overlay, 0);
  // Limiter values are thousandths: 500 becomes 0.5. The drift rate is in units of 1/100000, so
  // 150 becomes 0.0015, checked with a float tolerance.
  EXPECT_EQ(drift_settings.limiter, 0.5f);
  EXPECT_FLOAT_EQ(drift_settings.drift_rate, 0.0015f);
  EXPECT_EQ(equalization_window.curve_type, 2);
  // The alpha is in hundredths: 150 becomes 1.5.
  EXPECT_EQ(equalization_window.alpha, 1.5f);
  EXPECT_EQ(file_dialogs[file_dialog_open].lines, 20);
  // The directory pointer is asserted before it is compared, since EXPECT_STREQ on a null pointer
  // would only report a mismatch. The later checks need the same string.
  ASSERT_NE(file_dialogs[file_dialog_save].directory, nullptr);
  EXPECT_STREQ(file_dialogs[file_dialog_save].directory, "/tmp");
  EXPECT_EQ(input_mapping_window.x, 1);
  EXPECT_EQ(input_mapping_window.y, 2);
  EXPECT_STREQ(jack_input.connect_to, "system");
  EXPECT_STREQ(jack_server_name, "studio");
}

// Applying -utc also sets the record's measurement_utc_time word. The windows requested from the
// record then include the UTC measurement window, although only -utc was given.
TEST_F(apply_options_test, utc_turns_on_its_measurement_window) {
  apply({{"utc", "2024:01:01-00:00:00.000000"}});
  EXPECT_TRUE(record.measurement_utc_time);
  const char* words[64];
  // The words array is filled up to the given capacity of 64. The returned count is how many
  // entries are valid.
  const int n = requested_window_words(record, words, 64);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(words[0], "measurement.utc_time");
}

// The words are only put into the record, never applied: the request list is read from the record
// alone. It comes out in the program's fixed opening order, whatever order the words were given
// in.
TEST_F(apply_options_test, requested_windows_in_opening_order) {
  for (const char* w : {"measurement.primary_Hz", "tonegenerator", "average", "zoomcontrol", "stats", "measurement.clips"})
    put(record, {w, nullptr});
  const char* words[64];
  const int n = requested_window_words(record, words, 64);
  const std::vector<std::string> got(words, words + n);
  const std::vector<std::string> expected = {"average", "stats", "zoomcontrol", "tonegenerator",
                                             "measurement.primary_Hz", "measurement.clips"};
  EXPECT_EQ(got, expected);
}

// before is what the command line set; after is that record once the settings file has been read
// over it. restore_command_line_settings puts the command line's words back on top of after,
// leaving the file's values only where the command line said nothing.
TEST_F(apply_options_test, command_line_goes_before_the_settings_file) {
  settings_record before;
  reset_settings_record(before);
  // The overlap and the slide size are one pair. The command line gave the overlap, so the file's
  // slidesize 300 is dropped to -1, not applied beside it.
  before.overlap = 50;
  before.pause = True;
  before.modifier = const_cast<char*>("meta");
  before.jack = True;
  settings_record after = before;
  // What the settings file brought in.
  after.slidesize = 300;
  // The run modes are treated together as well: the command line's pause wins and clears the
  // file's record.
  after.fftsize = 4096;
  after.record = True;
  after.pause = False;
  after.modifier = const_cast<char*>("ctrl");
  // The command line set neither outdevices nor the channel counts. The file's 3 devices is still
  // reset to -1, and its 0 channel counts become the defaults 1 and 2.
  after.outdevices = 3;
  after.inchannels = 0;
  after.outchannels = 0;
  after.average_geometry = const_cast<char*>("1x1+2+3");
  restore_command_line_settings(after, before);
  EXPECT_EQ(after.overlap, 50);
  EXPECT_EQ(after.slidesize, -1);  // the pair goes back together
  EXPECT_EQ(after.fftsize, 4096);   // not given on the command line: the file's
  EXPECT_TRUE(after.pause);
  EXPECT_FALSE(after.record);
  EXPECT_STREQ(after.modifier, "meta");
  EXPECT_EQ(after.outdevices, -1);
  EXPECT_EQ(after.inchannels, 1);
  EXPECT_EQ(after.outchannels, 2);
  EXPECT_STREQ(after.average_geometry, "1x1+2+3");

  // Then the overlap gives half the transform size.
  record = after;
  EXPECT_EQ(apply({}), "");
  EXPECT_EQ(geometry.transform_size, 4096);
  EXPECT_EQ(geometry.slide_size, 2048);
}

// The later of "-session", "-csession" and "-tsession" names the session; the
// settings directory is an empty HOME here.
TEST(apply_options_start, session_words_and_their_flags) {
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a string
  // literal.
  char home[] = "/tmp/kestrova-options-home-XXXXXX";
  ASSERT_NE(mkdtemp(home), nullptr);
  // The old HOME is copied into a std::string because setenv may invalidate the pointer getenv
  // returned.
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  setenv("HOME", home, 1);
  // A -tsession given after -session names the session and turns on both colour icons and title
  // names. -session alone turns on neither, and -csession turns on only the colour icons. A name
  // that climbs out with "../" is refused, leaving no session name.
  const struct {
    const char *session, *csession, *tsession;
    const char* name;
    bool colors, titles;
  } cases[] = {
      {"a", nullptr, "b", "b", true, true},
      {"a", nullptr, nullptr, "a", false, false},
      {nullptr, "c", nullptr, "c", true, false},
      {"a", "c", nullptr, "c", true, false},
      {"../up", nullptr, nullptr, nullptr, false, false},
  };
  for (const auto& c : cases) {
    // Each case resets the shared state and the defaults and empties the global record, then sets
    // only the three session words before apply_options reads them.
    reset_shared_state();
    set_default_settings();
    reset_settings_record(settings_resources);
    settings_resources.session = const_cast<char*>(c.session);
    settings_resources.csession = const_cast<char*>(c.csession);
    settings_resources.tsession = const_cast<char*>(c.tsession);
    // apply_options returns its start decisions through these references. This test only looks at
    // the session record it fills.
    int memory = 0;
    char pause = 0, play = 0, record = 0, tone = 0;
    apply_options(memory, pause, play, record, tone);
    if (c.name) {
      ASSERT_NE(session.session_name, nullptr);
      EXPECT_STREQ(session.session_name, c.name);
    } else {
      EXPECT_EQ(session.session_name, nullptr);
    }
    EXPECT_EQ(session.session_color_icons, c.colors);
    EXPECT_EQ(session.session_title_name, c.titles);
  }
  // The global record is emptied so it keeps no pointers to this test's literals for later tests.
  reset_settings_record(settings_resources);
  // An HOME that was empty or absent before is unset rather than restored as an empty value.
  if (saved_home.empty())
    unsetenv("HOME");
  else
    setenv("HOME", saved_home.c_str(), 1);
  // rmdir removes the temporary directory only if nothing was left inside it; otherwise it fails
  // without affecting the result.
  rmdir(home);
}

// Automatic counts (-1) follow the processors: 1 processor gives no threading, 2 give 2 threads
// with a pipeline of 4, and 64 are held to 32 and 64. Given counts are kept when in range, held to
// the maximum when above it, and a pipeline without threads leaves both at 0.
TEST(apply_options_start, thread_and_pipeline_counts) {
  const struct {
    int threads, pipeline, processors;
    int thread_count, pipeline_size;
    const char* message;
  } cases[] = {
      {-1, -1, 1, 0, 0, ""},
      {-1, -1, 2, 2, 4, ""},
      {-1, -1, 4, 4, 8, ""},
      {-1, -1, 64, 32, 64, ""},
      {0, -1, 8, 0, 0, ""},
      {3, 5, 8, 3, 5, ""},
      {40, -1, 8, 32, 64, "ERROR, -threads 40 is greater than the maximum of 32.\n"},
      {0, 8, 8, 0, 0, "ERROR, -pipeline requires threading to be enabled\n"},
      {-1, 0, 4, 4, 8, "ERROR, -pipeline 0 is not allowed.\n"},
      {2, 65, 4, 2, 64, "ERROR, -pipeline 65 is greater than the maximum of 64.\n"},
  };
  for (const auto& c : cases) {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    // The outputs start at -7, a value decide_thread_counts never returns, so a case where it left
    // one unwritten fails the comparison.
    int threads = -7, pipeline = -7;
    // The message stream is passed in, so refusals can be checked per case without the fixture's
    // apply.
    decide_thread_counts(c.threads, c.pipeline, c.processors, threads, pipeline, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, size), c.message) << c.threads << " " << c.pipeline;
    std::free(text);
    EXPECT_EQ(threads, c.thread_count) << c.threads << " " << c.pipeline << " " << c.processors;
    EXPECT_EQ(pipeline, c.pipeline_size) << c.threads << " " << c.pipeline << " " << c.processors;
  }
}

// Under -root the transform follows the screen width: 500 gives 1024, 1024 gives 2048, and
// anything wider, 1025 or 3000, gives 4096. The slide keeps the 108-per-2048 ratio, and a 4 MB
// memory request is made each time.
TEST_F(apply_options_test, root_window_transform_size_follows_the_screen) {
  const struct {
    int width;
    int size, slide;
  } cases[] = {{500, 1024, 54}, {1024, 2048, 108}, {1025, 4096, 216}, {3000, 4096, 216}};
  for (const auto& c : cases) {
    // SetUp sets the width to 1024, so the case's width must be written after it.
    SetUp();
    env.screen_width = c.width;
    EXPECT_EQ(apply({{"root", nullptr}}), "");
    EXPECT_EQ(geometry.transform_size, c.size) << c.width;
    EXPECT_EQ(geometry.slide_size, c.slide) << c.width;
    EXPECT_EQ(requests.memory_megabytes, 4);
  }
}

// Starting from x = y = -9 and w = h = -1 shows which parts a text sets. A size below the minimums
// given as the last two arguments is raised to them: 0x0 becomes 5x6. A missing part keeps its
// value, and "" or a lone "x" changes nothing.
TEST(apply_options_parsers, geometry_texts) {
  const struct {
    const char* text;
    int x, y, w, h;
  } cases[] = {
      {"640x480+10-20", 10, -20, 640, 480},
      {"0x0+1+2", 1, 2, 5, 6},  // raised to the minimums
      {"+3+4", 3, 4, -1, -1},
      {"-3", -3, -9, -1, -1},   // y not given keeps its value
      {"", -9, -9, -1, -1},
      {"x", -9, -9, -1, -1},
  };
  for (const auto& c : cases) {
    int x = -9, y = -9, w = -1, h = -1;
    parse_geometry(c.text, &x, &y, &w, &h, 5, 6);
    EXPECT_EQ(x, c.x) << c.text;
    EXPECT_EQ(y, c.y) << c.text;
    EXPECT_EQ(w, c.w) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
  }
  // A null text leaves the position alone. With null width and height pointers, a text that
  // carries a size still sets x and y: 5 and 5 here.
  int x = 1, y = 2;
  parse_geometry(nullptr, &x, &y, nullptr, nullptr, 1, 1);
  parse_geometry("10x10+5+5", &x, &y, nullptr, nullptr, 1, 1);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 5);
}

// parse_utc_text returns 1 on success and -1 on failure. Two-digit years pivot at 80: 79 is 2079
// and 80 is 1980. "0" is accepted with year 0, and a bare trailing dot is accepted. Five fraction
// digits, a missing seconds field, month 0, day 32, minute 60, second 61, no separators and
// trailing text are all refused.
TEST(apply_options_parsers, utc_texts) {
  const struct {
    const char* text;
    int ok;
    int year;
  } cases[] = {
      {"2024:01:01-00:00:00.000000", 1, 2024}, {"79:01:01-00:00:00", 1, 2079},
      {"80:01:01-00:00:00", 1, 1980},          {"0", 1, 0},
      {"2024:01:01-00:00:00.", 1, 2024},       {"2024:01:01-00:00:00.12345", -1, 0},
      {"2024:01:01-00:00", -1, 0},             {"2024:00:01-00:00:00", -1, 0},
      {"2024:01:32-00:00:00", -1, 0},          {"2024:01:01-00:60:00", -1, 0},
      {"2024:01:01-00:00:61", -1, 0},          {"", -1, 0},
      {"20240101000000", -1, 0},               {"2024:01:01-00:00:00x1", -1, 0},
  };
  for (const auto& c : cases) {
    utc_epoch_value e;
    EXPECT_EQ(parse_utc_text(c.text, e), c.ok) << c.text;
    if (c.ok == 1) {
      EXPECT_EQ(e.year, c.year) << c.text;
    }
  }
  utc_epoch_value e;
  // A null text is refused with the same -1.
  EXPECT_EQ(parse_utc_text(nullptr, e), -1);
}

// A factor of 2 switches scaling on and stores its reciprocal, 0.5. A factor of 1 is recorded as
// unity. A factor of 0 leaves scaling off and unity set, so no reciprocal of zero is used.
TEST(apply_options_parsers, scale_factor) {
  set_scale_factor(2.0f);
  EXPECT_EQ(scale_factor.scaling_on, 1);
  EXPECT_EQ(scale_factor.unity, 0);
  EXPECT_EQ(scale_factor.reciprocal, 0.5f);
  set_scale_factor(1.0f);
  EXPECT_EQ(scale_factor.unity, 1);
  set_scale_factor(0.0f);
  EXPECT_EQ(scale_factor.scaling_on, 0);
  EXPECT_EQ(scale_factor.unity, 1);
}

}  // namespace

// The whole outcome of one rich record, pinned as text: every message in its
// order, then the restart arguments and the settings-file arguments that the
// applied state writes back.
TEST_F(apply_options_test, a_rich_record_applies_and_writes_back_unchanged) {
  // Copied for the same reason as in zoom_numbers_are_read_whole, and put back as the test's last
  // step.
  const auto spectro_before = spectro;  // the zoom would size later tests' history
  // The expected write-back lists no inputmapping.geometry. A placement left by
  // owners_receive_their_start_values (+1+2) would otherwise appear among the arguments and break
  // the comparison.
  input_mapping_window = input_mapping_window_state{};  // kept beside the record
  // Over a hundred words, some deliberately refused or in conflict, go through a single apply. The
  // messages then pin the order in which conflicts and ranges are checked.
  const std::string messages = apply({
      {"quadrature", nullptr}, {"flipcomplex", nullptr}, {"brokentrigger", nullptr},
      {"psd", nullptr}, {"reversetimeaxis", nullptr}, {"monet", nullptr},
      {"modifier", "alt"}, {"spacebar", "recordplay"}, {"utc", "2024:05:06-07:08:09"},
      {"noise", "-40"}, {"operation", "magnitude"}, {"transform", "autocorrelation"},
      {"space", "groupdelay"}, {"fftsize", "8192"}, {"samplerate", "44100"},
      {"calibratesr", "250"}, {"basefrequency", "440"}, {"decimateby", "2"},
      {"decimategain", "6"}, {"downmix", "1"}, {"overlap", "75"}, {"mixer1", "0"},
      {"devaudio", "line"}, {"devaudio1", "off"}, {"devaudio3", "mic"}, {"inmask", "2"},
      {"inmask1", "7"}, {"outmask", "1"}, {"outdevices", "3"}, {"devtone", nullptr},
      {"inchannels", "2"}, {"outchannels", "1"}, {"format", "le32f"},
      {"inconnect", "system"}, {"outconnect", "mixer"}, {"jackd", "studio"},
      {"scaleby", "0.5"}, {"infrags", "6"}, {"outfrags", "12"}, {"fragsize", "10"},
      {"overlays", "2"}, {"verticalsync", "50"}, {"jumpstep", "4"}, {"xslip", "3"},
      {"overclock", nullptr}, {"nobackingstore", nullptr}, {"debugtimer", "2500"},
      {"spectrogram_off", nullptr}, {"spectrum_w_divisions", "90"}, {"Hz_reduction", "2"},
      {"average", nullptr}, {"average.geometry", "3000x200+5+6"}, {"histogram", nullptr},
      {"histogram.geometry", "300x200-7+8"}, {"stats.geometry", "+1+2"},
      {"waveform.geometry", "400x300+9+10"}, {"bitview.geometry", "+11+12"},
      {"tonegenerator.geometry", "+13+14"}, {"inputdevices.geometry", "+15+16"},
      {"average.zoom", "4x6+2+3"}, {"histogram.zoom", "9x3-5+1"}, {"spectro.zoom", "2x1+50+0"},
      {"waveform.zoom", "1x24+0+0"}, {"measurement.SNR.geometry", "+20+30"},
      {"measurement.THD.geometry", "bogus"}, {"peakhold", nullptr},
      {"outputdevices.phono_needle", nullptr}, {"waveform.windowing_off", nullptr},
      {"average.autosave", nullptr}, {"average.autoclear", nullptr}, {"average.saveraw", nullptr},
      {"average.decay", nullptr}, {"playdeck.notch_60", nullptr}, {"playdeck.hpf_on", nullptr},
      {"playdeck.hpf", "120"}, {"playdeck.digital_gain", "6"}, {"average.timer", "2"},
      {"average.last_bank", "4"}, {"average.duration", "2"}, {"file.open.lines", "12"},
      {"file.save.lines", "2000"}, {"file.average.directory", "/tmp/avg"},
      {"file.open.option_value", "2"}, {"coloraperture.upper", "-10"},
      {"coloraperture.lower", "-90"}, {"driftintegrator.beamslices", "16"},
      {"driftintegrator.driftrate", "-300"}, {"driftintegrator.increment", "50"},
      {"driftintegrator.optimumoverlap", "-2"}, {"driftintegrator.limiter", "250"},
      {"driftintegrator.paste_algorithm", "2"}, {"driftintegrator.auto_drift_quality", "5"},
      {"driftintegrator.transformcache", nullptr}, {"driftintegrator.auto_drift", nullptr},
      {"equalization.type", "3"}, {"equalization.alpha", "250"}, {"equalization.level", "-30"},
      {"histogram.decay", "15"}, {"measurements.slice_source", "1"},
      {"measurements.font_size", "5"}, {"measurements.rpm_cylinders", "8"},
      {"tone.f.main_frequency", "1000"}, {"tone.m.type", "2"}, {"windowing.type", "3"},
      {"color.right", "4"}, {"color.b", "20"}, {"color.1.0.2", "40"}, {"color.2.palette", "3"},
      {"color.0.map", "2"}, {"memory", "64"}, {"record", nullptr}, {"threads", "2"},
      {"pipeline", "3"}});
  // The first three lines resolve the switch conflicts before any range is checked. A geometry
  // that does not parse only warns and leaves the placement unset. -histogram.zoom 9x3-5+1 yields
  // two lines, one per refused number.
  EXPECT_EQ(messages, R"(ERROR, too many options are on, disabling -monet
ERROR, Autocorrelation transform and group delay space mismatch.
ERROR, magnitude operation and -quadrature mismatch.
ERROR, -inmask1 7 is out of bounds {0 ... 3}
WARNING, the -devaudio3 device does not exist
WARNING, -average.geometry 3000x200 is larger than 2048x2048, the default size is kept
ERROR, -histogram.zoom 9 is out of bounds {0 ... 8}
ERROR, -histogram.zoom -5 is out of bounds {0 ... 65535}
WARNING, -measurement.THD.geometry bogus does not parse, the placement is left unset
ERROR, -file.save.lines 2000 is out of bounds {1 ... 1000}
ERROR, -measurements.font_size 5 is out of bounds {10 ... 1600}
)");
  // What the applied state writes back, in order: the settings file leaves
  // out the restart-only words.
  static constexpr written_setting written_back[] = {
      {"record"}, {"quadrature", nullptr, restart_only}, {"flipcomplex", nullptr, restart_only},
      {"brokentrigger", nullptr, restart_only}, {"psd", nullptr, restart_only},
      {"reversetimeaxis", nullptr, restart_only}, {"modifier", "alt", restart_only},
      {"spacebar", "recordplay", restart_only}, {"memory", "42"}, {"fftsize", "8192"}, {"slidesize", "6144"},
      {"samplerate", "44100.000000"}, {"calibratesr", "250.000000000"}, {"decimateby", "2"}, {"downmix", "1"},
      {"decimategain", "6"}, {"devtone"}, {"inconnect", "system"}, {"outconnect", "mixer"}, {"inchannels", "2"},
      {"outchannels", "1"}, {"spectrogram_off"}, {"spectrum_w_divisions", "90"}, {"Hz_reduction", "2"},
      {"spectro.zoom", "2x1+50+0"}, {"average.geometry", "65536x410+5+6"}, {"average.zoom", "4x6+2+3"},
      {"histogram"}, {"histogram.geometry", "300x200-7+8"}, {"histogram.zoom", "-1x3-1+1"},
      {"waveform.geometry", "400x300+9+10"}, {"waveform.zoom", "1x24+0+0"}, {"waveform.windowing_off"},
      {"bitview.geometry", "+11+12"}, {"inputdevices.geometry", "+15+16"}, {"measurement.SNR.geometry", "+20+30"},
      {"outputdevices.phono_needle"}, {"playdeck.notch_60"}, {"playdeck.lpf", "768"}, {"playdeck.hpf_on"},
      {"playdeck.hpf", "120"}, {"playdeck.digital_gain", "6"}, {"stats.geometry", "+1+2"},
      {"tonegenerator.geometry", "+13+14"}, {"peakhold"}, {"coloraperture.upper", "-10"},
      {"coloraperture.lower", "-90"}, {"color.mono", "-1"}, {"color.left", "-1"}, {"color.right", "4"},
      {"color.r", "-1"}, {"color.g", "-1"}, {"color.b", "11"}, {"color.0.0.0", "-100137"},
      {"color.0.0.1", "-100137"}, {"color.0.0.2", "-100137"}, {"color.0.1.0", "-100137"}, {"color.0.1.1", "-100137"},
      {"color.0.1.2", "-100137"}, {"color.0.ops", "-1"}, {"color.0.map", "2"}, {"color.0.palette", "9"},
      {"color.1.0.0", "-100137"}, {"color.1.0.1", "-100137"}, {"color.1.0.2", "40"}, {"color.1.1.0", "-100137"},
      {"color.1.1.1", "-100137"}, {"color.1.1.2", "-100137"}, {"color.1.ops", "-1"}, {"color.1.map", "-1"},
      {"color.1.palette", "0"}, {"color.2.0.0", "-100137"}, {"color.2.0.1", "-100137"}, {"color.2.0.2", "-100137"},
      {"color.2.1.0", "-100137"}, {"color.2.1.1", "-100137"}, {"color.2.1.2", "-100137"}, {"color.2.ops", "-1"},
      {"color.2.map", "5"}, {"color.2.palette", "3"}, {"file.open.lines", "12"}, {"file.open.option_value", "2"},
      {"file.save.lines", "15"}, {"file.average.lines", "15"}, {"file.average.directory", "/tmp/avg"},
      {"file.equalization.lines", "15"}, {"average.saveraw", nullptr, restart_only}, {"average.autoclear"},
      {"average.autosave"}, {"average.decay"}, {"average.timer", "2"}, {"average.last_bank", "4"},
      {"average.duration", "10"}, {"driftintegrator.beamslices", "16"}, {"driftintegrator.driftrate", "-300"},
      {"driftintegrator.increment", "50"}, {"driftintegrator.optimumoverlap", "-2"},
      {"driftintegrator.limiter", "250"}, {"driftintegrator.transformcache"}, {"driftintegrator.auto_drift"},
      {"driftintegrator.paste_algorithm", "2"}, {"driftintegrator.auto_drift_quality", "5"},
      {"equalization.type", "3"}, {"equalization.alpha", "250"}, {"equalization.level", "-30"},
      {"histogram.decay", "15"}, {"measurements.slice_source", "1"}, {"measurements.bin_start", "0"},
      {"measurements.bin_end", "32768"}, {"measurements.units_psd", "2"}, {"measurements.rpm_cylinders", "8"},
      {"windowing.type", "3"}, {"windowing.beta", "600"}, {"tone.f.type", "1"}, {"tone.f.main_frequency", "20000"},
      {"tone.f.lower_frequency", "20000"}, {"tone.f.upper_frequency", "90000"}, {"tone.m.type", "2"},
      {"tone.m.f.type", "1"}, {"tone.m.f.frequency", "372"}, {"tone.m.amplitude_depth", "90"},
      {"tone.m.pulse_duration", "100"}, {"tone.m.sweep_duration", "1000"}, {"tone.m.positive_phase", "1"},
      {"tone.m.up_direction", "1"}, {"tone.m.exponential_sweep", "0"}, {"tone.dual_channel_mode", "2"},
      {"tone.digital_gain_dB", "-20"}, {"infrags", "0", restart_only}, {"outfrags", "0", restart_only},
      {"fragsize", "0", restart_only}, {"overlays", "0", restart_only},
  };
  // Each build_session_args call fills args up to session_arg_max entries with texts kept in
  // store, and returns how many it wrote.
  const char* args[session_arg_max];
  static session_text_buffer store;
  std::string written;
  // The restart arguments (1) come first, then the settings-file arguments (0). A "--" line closes
  // each list, so an argument moved from one list to the other changes the text.
  for (const int restart : {1, 0}) {
    const int n = build_session_args(args, store, restart);
    for (int i = 0; i < n; ++i) written += std::string(args[i]) + "\n";
    written += "--\n";
  }
  // The expected text is what the applied state writes back. Refused values come back as defaults
  // or -1: the 65536x410 average size, and "-1x3-1+1" for the histogram zoom. The clamped color.b
  // is written as 11, and duration 2 under autosave as 10. The overlap is written as the slide
  // size it gave, 6144. The settings-file list leaves out the restart_only words.
  EXPECT_EQ(written, as_argument_lines(written_back, true) + "--\n" + as_argument_lines(written_back, false) + "--\n");
  // The spectrogram record goes back to its state before the test, after every check that needed
  // the applied zoom.
  spectro = spectro_before;
}

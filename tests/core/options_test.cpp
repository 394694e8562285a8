// The settings table and the tables the toolkit is given.
// GoogleTest before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "core/options.h"
#include "core/toolkit_options.h"

#include <X11/Xresource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// getline drops the empty piece after a final newline, so text ending in "\n\n" yields one
// trailing empty line, not two.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The four type counts, 108 + 187 + 84 + 4, add up to the 383 settings, so every setting's type is
// one of the four indices of kinds.
TEST(options_table, counts_of_settings_words_and_fallbacks) {
  EXPECT_EQ(setting_table().size(), 383u);
  int kinds[4] = {};
  for (const setting_desc& d : setting_table()) ++kinds[(int)d.type];
  EXPECT_EQ(kinds[(int)setting_type::boolean], 108);
  EXPECT_EQ(kinds[(int)setting_type::integer], 187);
  EXPECT_EQ(kinds[(int)setting_type::string], 84);
  EXPECT_EQ(kinds[(int)setting_type::real], 4);

  XrmOptionDescRec* table = nullptr;
  // The command-line table holds 8 more words than there are settings; each must start with "-"
  // and appear only once.
  ASSERT_EQ(command_line_option_table(&table), 391);
  int no_argument = 0;
  std::set<std::string> words;
  for (int i = 0; i < 391; ++i) {
    ASSERT_NE(table[i].option, nullptr);
    EXPECT_EQ(table[i].option[0], '-');
    EXPECT_TRUE(words.insert(table[i].option).second) << "duplicate " << table[i].option;
    // A word without an argument puts the text "True" into the database when given; every other
    // word takes the next command-line argument as its value.
    if (table[i].argKind == XrmoptionNoArg) {
      ++no_argument;
      EXPECT_STREQ((const char*)table[i].value, "True");
    } else {
      EXPECT_EQ(table[i].argKind, XrmoptionSepArg) << table[i].option;
    }
  }
  EXPECT_EQ(no_argument, 112);

  // fallback_resources ends with a null entry, which the count stops at.
  int fallbacks = 0;
  while (fallback_resources[fallbacks]) ++fallbacks;
  EXPECT_EQ(fallbacks, 22);
}

TEST(options_table, resource_list_matches_the_record) {
  std::set<std::string> names;
  // option_resource_list is indexed in step with setting_table, so entry i of each describes the
  // same setting at the same offset.
  for (int i = 0; i < settings_count; ++i) {
    const XtResource& r = option_resource_list[i];
    const setting_desc& d = setting_table()[i];
    EXPECT_TRUE(names.insert(r.resource_name).second) << r.resource_name;
    EXPECT_EQ(r.resource_offset, d.offset) << d.word;
    EXPECT_STREQ(r.resource_class, d.class_name);
    // Resource name: the word with every "." turned into "_".
    std::string expected = d.word;
    for (char& c : expected)
      if (c == '.') c = '_';
    EXPECT_EQ(expected, d.resource);
    // For the xtsessionID setting only the descriptor's own resource name is held to the rule; its
    // resource list entry may be named otherwise.
    if (std::strcmp(d.resource, "xtsessionID") != 0) {
      EXPECT_EQ(expected, r.resource_name);
    }
    // The size copied for each resource follows the setting type: Boolean, int, a char pointer, or
    // float for a real.
    const std::size_t size = d.type == setting_type::boolean   ? sizeof(Boolean)
                             : d.type == setting_type::integer ? sizeof(int)
                             : d.type == setting_type::string  ? sizeof(char*)
                                                               : sizeof(float);
    EXPECT_EQ(r.resource_size, size) << d.word;
  }
}

TEST(options_table, classes_follow_the_naming_rules) {
  // Expected class names are listed case by case, since how a word is split (coloraperture gives
  // Color_aperture) and whether a dot stays or becomes "_" (measurement.utc_time.desktop) differ
  // between words.
  const struct {
    const char* word;
    const char* class_name;
  } cases[] = {
      {"threads", "Threads"},
      {"average.geometry", "Average.geometry"},
      {"average.autoclear", "Average.auto_clear"},
      {"driftintegrator.transformcache", "Drift_integrator.transform_cache"},
      {"coloraperture", "Color_aperture"},
      {"file.open.lines", "File.open.lines"},
      {"color.0.0.0", "Color.0.0.0"},
      {"tone.m.f.type", "Tone.m.f.type"},
      {"measurement.primary_Hz", "Measurement.primary_Hz"},
      {"measurement.utc_time.desktop", "Measurement_utc_time.desktop"},
      {"verticalsync", "Vertical_sync"},
      {"Hz_reduction", "Hz_Reduction"},
      {"debugtimer", "Debug_timer"},
      {"outmask3", "Outmask3"},
      {"bitview.geometry", "Bit_view.geometry"},
      {"spectrogram_off", "Spectrogram_off"},
  };
  for (const auto& c : cases) {
    const setting_desc* d = find_setting_by_word(c.word);
    ASSERT_NE(d, nullptr) << c.word;
    EXPECT_STREQ(d->class_name, c.class_name) << c.word;
  }
}

TEST(options_table, defaults_and_not_given_values) {
  const struct {
    const char* word;
    int value;
  } special[] = {
      {"noise", 1},           {"coloraperture.upper", 1},   {"coloraperture.lower", 1},
      {"average.timer", 0},   {"average.last_bank", 11},    {"average.duration", 60},
      {"histogram.decay", 0}, {"driftintegrator.driftrate", 0}, {"playdeck.lpf", 768},
      {"playdeck.hpf", 256},  {"playdeck.digital_gain", 0}, {"tone.m.pulse_duration", 100},
      {"tone.digital_gain_dB", -20}, {"color.0.0.0", -100137}, {"color.2.1.2", -100137},
  };
  int specials = 0;
  for (const setting_desc& d : setting_table()) {
    if (d.type != setting_type::integer) continue;
    // -1 is the default of every integer setting that is neither in the special list nor a palette
    // word.
    int expected = -1;
    for (const auto& s : special)
      if (std::strcmp(s.word, d.word) == 0) expected = s.value;
    int m, k, c;
    char tail;
    // The trailing %c makes sscanf return 4 for a word with anything after the third number, so
    // only exact color.m.k.c words count as palette words: color.2.1.2 does, color.2.1.2x would
    // not.
    if (std::sscanf(d.word, "color.%d.%d.%d%c", &m, &k, &c, &tail) == 3) expected = -100137;
    if (expected != -1) ++specials;
    EXPECT_EQ(d.int_default, expected) << d.word;
    // The resource entry carries the integer default in its default_addr pointer, so casting it
    // back must give the same value; the index is the descriptor's position in setting_table.
    EXPECT_EQ((int)(long)option_resource_list[&d - setting_table().data()].default_addr, expected);
  }
  // The list has 15 entries, 13 of them not palette words, so if all 13 are integer settings, 18
  // palette words make up the 31.
  EXPECT_EQ(specials, 31);  // the listed ones plus the other palette sliders

  settings_record r;
  reset_settings_record(r);
  // After a reset every setting, of each type, reads as not given.
  for (const setting_desc& d : setting_table()) EXPECT_FALSE(setting_given(r, d)) << d.word;
  r.fftsize = 4096;
  r.pause = True;
  r.average_geometry = const_cast<char*>("1x1+0+0");
  // A calibratesr of 0.0 counts as given, so its not-given marker must be some other value.
  r.calibratesr = 0.0f;
  EXPECT_TRUE(setting_given(r, *find_setting_by_word("fftsize")));
  EXPECT_TRUE(setting_given(r, *find_setting_by_word("pause")));
  EXPECT_TRUE(setting_given(r, *find_setting_by_word("average.geometry")));
  EXPECT_TRUE(setting_given(r, *find_setting_by_word("calibratesr")));
}

TEST(options_table, lookups_resolve_aliases_and_resource_names) {
  const struct {
    const char* word;
    const char* resource;
  } cases[] = {
      {"-h", "help"},          {"--help", "help"},          {"-v", "version"},
      {"--version", "version"}, {"-mixer0", "mixer"},       {"-devaudio0", "devaudio"},
      {"-inmask0", "inmask"},  {"-outmask0", "outmask"},    {"-fftsize", "fftsize"},
      {"fftsize", "fftsize"},  {"-average.geometry", "average_geometry"},
      {"-Hz_reduction", "Hz_reduction"},
  };
  for (const auto& c : cases) {
    // Lookup by word takes the bare word or one with a leading dash and maps aliases such as -h or
    // -mixer0 to their setting; lookup by resource name must return the very same descriptor.
    const setting_desc* d = find_setting_by_word(c.word);
    ASSERT_NE(d, nullptr) << c.word;
    EXPECT_STREQ(d->resource, c.resource);
    EXPECT_EQ(find_setting_by_resource(c.resource), d);
  }
  // Refused: the empty word and bare dashes, -display, a prefix such as fft, the underscored
  // resource form used as a word, and -mixer8 although -mixer0 is known.
  for (const char* unknown : {"", "-", "--", "-display", "fft", "average_geometry", "-mixer8"})
    EXPECT_EQ(find_setting_by_word(unknown), nullptr) << unknown;
  // Resource lookup wants the underscored name, not the dotted word.
  EXPECT_EQ(find_setting_by_resource("average.geometry"), nullptr);

  settings_record r;
  reset_settings_record(r);
  *static_cast<int*>(setting_field(r, *find_setting_by_word("-overlap"))) = 50;
  EXPECT_EQ(r.overlap, 50);
}

TEST(options_table, saving_classes) {
  // Saving class is set per setting, not per family: outmask is saved to the file while outmask3
  // never is.
  const struct {
    const char* word;
    setting_saving saving;
  } cases[] = {
      {"fftsize", saved_file},       {"average.geometry", saved_file},
      {"average.desktop", saved_restart}, {"psd", saved_restart},
      {"infrags", saved_restart},    {"threads", saved_never},
      {"overlap", saved_never},      {"help", saved_never},
      {"outmask", saved_file},       {"outmask3", saved_never},
      {"tone.output_card", saved_never}, {"samplerate", saved_file},
  };
  for (const auto& c : cases) {
    const setting_desc* d = find_setting_by_word(c.word);
    ASSERT_NE(d, nullptr) << c.word;
    EXPECT_EQ(d->saving, c.saving) << c.word;
  }
}

TEST(options_table, typed_arguments_refuse_the_wrong_kind) {
  Arg arg{};
  const setting_desc& fftsize = *find_setting_by_word("fftsize");
  const setting_desc& geometry = *find_setting_by_word("average.geometry");
  const setting_desc& pause = *find_setting_by_word("pause");
  const setting_desc& rate = *find_setting_by_word("samplerate");
  // The setting_arg_* calls fill arg with the resource name and value only when the setting takes
  // that kind; a boolean accepts the int 7 and stores True.
  EXPECT_TRUE(setting_arg_int(fftsize, 4096, arg));
  EXPECT_STREQ(arg.name, "fftsize");
  EXPECT_EQ((int)arg.value, 4096);
  // Wrong kinds are refused: text for an integer, an int for a string, a float for an integer.
  EXPECT_FALSE(setting_arg_text(fftsize, const_cast<char*>("abc"), arg));
  EXPECT_FALSE(setting_arg_int(geometry, 3, arg));
  EXPECT_TRUE(setting_arg_text(geometry, const_cast<char*>("1x2+3+4"), arg));
  EXPECT_TRUE(setting_arg_int(pause, 7, arg));
  EXPECT_EQ(arg.value, (XtArgVal)True);
  EXPECT_TRUE(setting_arg_float(rate, 44100.0f, arg));
  float back;
  // The float travels as its bit pattern in arg.value; narrowing to int keeps those 32 bits, and
  // copying them into a float gives 44100 back.
  const int bits = (int)arg.value;
  std::memcpy(&back, &bits, sizeof back);
  EXPECT_EQ(back, 44100.0f);
  EXPECT_FALSE(setting_arg_float(fftsize, 1.0f, arg));
}

// The option table parses a real command line into the resource database.
TEST(options_table, command_line_reaches_the_database) {
  XrmInitialize();
  const char* argv_in[] = {"kestrova", "-fftsize", "4096", "-h", "-average.geometry", "1x2+3+4",
                           "-mixer0", "3", "-pause", "-xtsessionID", "abc", "file.wav"};
  int argc = (int)(sizeof argv_in / sizeof argv_in[0]);
  std::vector<char*> argv;
  for (const char* a : argv_in) argv.push_back(const_cast<char*>(a));
  XrmDatabase db = nullptr;
  // XrmParseCommand removes each option it recognizes together with its argument, leaving the
  // program name and the file, so argc drops from 12 to 2.
  XrmParseCommand(&db, command_line_options, option_word_count, "kestrova", &argc, argv.data());
  EXPECT_EQ(argc, 2);
  EXPECT_STREQ(argv[1], "file.wav");
  const struct {
    const char* name;
    const char* value;
  } expected[] = {
      {"kestrova.fftsize", "4096"},
      {"kestrova.help", "True"},
      {"kestrova.average_geometry", "1x2+3+4"},
      {"kestrova.mixer", "3"},
      {"kestrova.pause", "True"},
      {"kestrova.sessionID", "abc"},
  };
  // Each value is looked up with its name used also as the class; -h lands under help, -mixer0
  // under mixer and -xtsessionID under sessionID, the table's names rather than the words typed.
  for (const auto& e : expected) {
    char* type = nullptr;
    XrmValue value{};
    ASSERT_TRUE(XrmGetResource(db, e.name, e.name, &type, &value)) << e.name;
    EXPECT_STREQ((const char*)value.addr, e.value) << e.name;
  }
  XrmDestroyDatabase(db);
}

TEST(options_usage, text_with_and_without_jack) {
  const std::string with = usage_text(true);
  const std::string without = usage_text(false);
  const auto a = lines_of(with);
  const auto b = lines_of(without);
  // A newline, 91 lines, a newline.
  ASSERT_EQ(a.size(), 93u);
  ASSERT_EQ(b.size(), 89u);
  EXPECT_EQ(a.front(), "");
  EXPECT_EQ(with.back(), '\n');
  EXPECT_EQ(with.substr(with.size() - 2), "\n\n");
  EXPECT_EQ(a[1], "usage:   kestrova [-options ...] optional_file.wav");
  // Entry 91 is the last text line, just before the final empty one.
  EXPECT_EQ(a[91], "-peakhold            Enables spectrum smoothing with decay hold.");
  // In the JACK text entries 59 to 62 are the four JACK lines; without them entry 59 is already
  // the next option, infrags.
  EXPECT_EQ(a[59], "-jack                Enable JACK input and output devices.");
  EXPECT_EQ(a[62], "-outconnect name     Connect JACK output to this input client.");
  EXPECT_EQ(a[58], "-stdout              Enable standard output.");
  EXPECT_EQ(b[58], "-stdout              Enable standard output.");
  EXPECT_EQ(b[59], "-infrags number      Input buffering, # of fragments 0=maximize");
  EXPECT_EQ(without.find("JACK"), std::string::npos);
  EXPECT_EQ(a[45], "-mixer3 number       ");  // trailing blanks kept
  EXPECT_EQ(a[17], "-noise dB            Enable noise impairment to output paths {0 ... -132}");
  // Without the JACK lines the texts are otherwise the same.
  std::vector<std::string> stripped = a;
  // Erasing those four entries leaves 89, which must match the text without JACK line for line.
  stripped.erase(stripped.begin() + 59, stripped.begin() + 63);
  EXPECT_EQ(stripped, b);
}

TEST(options_usage, version_line) {
  EXPECT_EQ(version_line(), "kestrova version = 1.06\n");
}

TEST(options_session, session_names_that_stay_in_the_directory) {
  // 255 characters is the longest name accepted; 256 is refused.
  const std::string long_name(255, 'a');
  const std::string too_long(256, 'a');
  // Refused besides length: empty or null, any leading dot (which covers . and ..), a slash
  // anywhere, and control characters such as tab, newline and DEL.
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"live", true},          {"my session 2", true},  {"a.b", true},
      {long_name.c_str(), true}, {too_long.c_str(), false}, {"", false},
      {nullptr, false},        {".", false},             {"..", false},
      {".hidden", false},      {"a/b", false},           {"/etc", false},
      {"tab\tname", false},    {"line\nbreak", false},   {"del\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_session_name(c.name), c.valid) << (c.name ? c.name : "null");
}

// The program's own reading of number texts: the whole text or nothing.
TEST(options_numbers, texts_give_a_value_only_when_whole_and_in_range) {
  const struct {
    const char* text;
    number_text as_int;
    int int_value;
    number_text as_float;
    float float_value;
  } cases[] = {
      {"42", number_text::valid, 42, number_text::valid, 42.0f},
      {"  -7 ", number_text::valid, -7, number_text::valid, -7.0f},
      {"+3", number_text::valid, 3, number_text::valid, 3.0f},
      {"2147483647", number_text::valid, 2147483647, number_text::valid, 2147483647.0f},
      {"-2147483648", number_text::valid, -2147483647 - 1, number_text::valid, -2147483648.0f},
      {"2147483648", number_text::out_of_range, 0, number_text::valid, 2147483648.0f},
      {"-2147483649", number_text::out_of_range, 0, number_text::valid, -2147483649.0f},
      {"99999999999999999999999", number_text::out_of_range, 0, number_text::valid, 1e23f},
      {"", number_text::not_a_number, 0, number_text::not_a_number, 0.0f},
      {"   ", number_text::not_a_number, 0, number_text::not_a_number, 0.0f},
      {"-", number_text::not_a_number, 0, number_text::not_a_number, 0.0f},
      {"12abc", number_text::not_a_number, 0, number_text::not_a_number, 0.0f},
      {"1.5", number_text::not_a_number, 0, number_text::valid, 1.5f},
      {"-12.5e3", number_text::not_a_number, 0, number_text::valid, -12500.0f},
      {"0x10", number_text::not_a_number, 0, number_text::valid, 16.0f},
      {"1 2", number_text::not_a_number, 0, number_text::not_a_number, 0.0f},
      // Past the float's range is not the infinity it would become; the
      // infinity itself and the smallest values are numbers.
      {"1e300", number_text::not_a_number, 0, number_text::out_of_range, 0.0f},
      {"-1e39", number_text::not_a_number, 0, number_text::out_of_range, 0.0f},
      {"inf", number_text::not_a_number, 0, number_text::valid, HUGE_VALF},
      {"1e-300", number_text::not_a_number, 0, number_text::valid, 0.0f},
  };
  // Each text is read both ways: the int reader takes only a whole decimal within int's range
  // after trimming blanks, so "1.5", "0x10" or "1e300" are not numbers to it; the float reader
  // also takes fractions, exponents, hex and inf, and an underflow to 0 counts as valid.
  for (const auto& c : cases) {
    int i = 0;
    float f = 0.0f;
    EXPECT_EQ(parse_int_setting(c.text, i), c.as_int) << "[" << c.text << "]";
    // Values are compared only for valid results; what a failed read leaves behind is checked
    // below with a null text.
    if (c.as_int == number_text::valid) { EXPECT_EQ(i, c.int_value) << c.text; }
    EXPECT_EQ(parse_float_setting(c.text, f), c.as_float) << "[" << c.text << "]";
    if (c.as_float == number_text::valid) { EXPECT_EQ(f, c.float_value) << c.text; }
  }
  int i = 5;
  float f = 5.0f;
  EXPECT_EQ(parse_int_setting(nullptr, i), number_text::not_a_number);
  EXPECT_EQ(parse_float_setting(nullptr, f), number_text::not_a_number);
  EXPECT_EQ(i, 5) << "a text that gives no value leaves the value";
  EXPECT_EQ(f, 5.0f);
}

// "-samplerate" is checked as given, before it becomes a float: past 10^9 by
// one, or below 1 Hz by any amount, is out of range, though the float it
// would become (10^9, 0) would pass; 0 itself is "not given".
TEST(options_numbers, rate_texts_are_checked_as_given) {
  // Accepted: exactly 0, or 1 up to 10^9 inclusive; inf and nan are out of range rather than not
  // numbers, while trailing text, as in "8000Hz", makes a text not a number.
  const struct {
    const char* text;
    number_text result;
    float value;
  } cases[] = {
      {"0", number_text::valid, 0.0f},
      {" 0.0 ", number_text::valid, 0.0f},
      {"1", number_text::valid, 1.0f},
      {"44100.5", number_text::valid, 44100.5f},
      {"1000000000", number_text::valid, 1e9f},
      {"1e9", number_text::valid, 1e9f},
      {"1000000001", number_text::out_of_range, 0.0f},
      {"1000000000.001", number_text::out_of_range, 0.0f},
      {"2147483647", number_text::out_of_range, 0.0f},
      {"0.9999999999", number_text::out_of_range, 0.0f},
      {"1e-300", number_text::out_of_range, 0.0f},
      {"4.9e-324", number_text::out_of_range, 0.0f},
      {"1e-400", number_text::out_of_range, 0.0f},
      {"-8000", number_text::out_of_range, 0.0f},
      {"1e300", number_text::out_of_range, 0.0f},
      {"inf", number_text::out_of_range, 0.0f},
      {"nan", number_text::out_of_range, 0.0f},
      {"", number_text::not_a_number, 0.0f},
      {"8000Hz", number_text::not_a_number, 0.0f},
  };
  for (const auto& c : cases) {
    float f = 5.0f;
    EXPECT_EQ(parse_rate_setting(c.text, f), c.result) << "[" << c.text << "]";
    // Only a valid result may change f; every other result must leave the starting 5.
    EXPECT_EQ(f, c.result == number_text::valid ? c.value : 5.0f) << "[" << c.text << "]";
  }
}

}  // namespace

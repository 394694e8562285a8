// Option table, toolkit resource list, fallback resources, usage text and the
// first reading of the resources with the early exits.
#include "core/options.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/display_handles.h"
#include "core/settings_paths.h"
#include "core/sysinfo.h"
#include "core/toolkit_options.h"

// The record's booleans are written by the toolkit as Boolean.
static_assert(std::is_same_v<Boolean, char>);

// The record that fetch_resources fills from the database and reload_resources fills again; each
// field sits at the offset its descriptor row gives.
settings_record settings_resources;

// setting_given treats the samplerate row as given only when its value differs from this.
float samplerate_resource_default = 0.0f;
double settings_file_calibration_ppm = 0.0;
bool settings_file_has_calibration = false;

namespace {

// A calibratesr value counts as given only when it is above this unset mark.
float calibratesr_resource_default = calibratesr_unset;
float zero_float_default = 0.0f;

// Set by fetch_resources; until then reload_resources has no shell to read through and returns -1.
Widget resource_shell = nullptr;

// Booleans carry 0 as their integer default; setting_given does not use it and treats any nonzero
// byte as given.
constexpr int default_of_bool = 0;

}  // namespace

// ---------------------------------------------------------------------------
// The setting descriptors.

namespace {

// One row per setting, built from the same KESTROVA_SETTINGS list as option_resource_list and
// command_line_options, so all three share one order. Each row holds the option word, the resource
// name from the field, its class, its type, its field offset, the integer default, the bounds and
// the last macro argument. Only integer rows carry a default here, and string rows carry no
// bounds.
constexpr setting_desc setting_descs[] = {
#define KS_D_BOOL(f, w, c, s) \
  {w, #f, c, setting_type::boolean, offsetof(settings_record, f), default_of_bool, 0, 1, s},
#define KS_D_INT(f, w, c, d, lo, hi, s) \
  {w, #f, c, setting_type::integer, offsetof(settings_record, f), d, lo, hi, s},
#define KS_D_STRING(f, w, c, s) \
  {w, #f, c, setting_type::string, offsetof(settings_record, f), 0, 0, 0, s},
#define KS_D_FLOAT(f, w, c, d, lo, hi, s) \
  {w, #f, c, setting_type::real, offsetof(settings_record, f), 0, lo, hi, s},
    KESTROVA_SETTINGS(KS_D_BOOL, KS_D_INT, KS_D_STRING, KS_D_FLOAT)
#undef KS_D_BOOL
#undef KS_D_INT
#undef KS_D_STRING
#undef KS_D_FLOAT
};

// Keeps the row count equal to settings_count, the size option_resource_list is declared with.
static_assert(std::size(setting_descs) == settings_count);

// An extra command-line word that names the row of an existing resource.
struct option_alias {
  const char* word;      // with its dashes
  const char* resource;
};

// These eight must match, in meaning, the eight rows appended by hand at the end of
// command_line_options; only their count is checked.
constexpr option_alias option_aliases[] = {
    {"-h", "help"},          {"--help", "help"},          {"-v", "version"},
    {"--version", "version"}, {"-mixer0", "mixer"},        {"-devaudio0", "devaudio"},
    {"-inmask0", "inmask"},  {"-outmask0", "outmask"},
};

// option_word_count sizes command_line_options, so a word added to the settings list or the
// aliases without the other fails to compile here.
static_assert(settings_count + std::size(option_aliases) == option_word_count);

// `b` must not be null, since it becomes a string_view.
bool same_text(std::string_view a, const char* b) { return a == std::string_view(b); }

}  // namespace

std::span<const setting_desc> setting_table() { return setting_descs; }

// A linear scan by resource name; null when no row has it.
const setting_desc* find_setting_by_resource(std::string_view name) {
  for (const setting_desc& d : setting_descs)
    if (same_text(name, d.resource)) return &d;
  return nullptr;
}

// Aliases match with their dashes, so "--help" finds the help row. Otherwise one leading dash is
// dropped before the row words are compared: "-fftsize" and "fftsize" both match a row worded
// "fftsize", while "--fftsize" becomes "-fftsize" and matches nothing.
const setting_desc* find_setting_by_word(std::string_view word) {
  for (const option_alias& a : option_aliases)
    if (same_text(word, a.word)) return find_setting_by_resource(a.resource);
  if (!word.empty() && word.front() == '-') word.remove_prefix(1);
  for (const setting_desc& d : setting_descs)
    if (same_text(word, d.word)) return &d;
  return nullptr;
}

// The pointer is untyped; the caller must read and write it as the type desc.type names.
void* setting_field(settings_record& record, const setting_desc& desc) {
  return reinterpret_cast<char*>(&record) + desc.offset;
}

// "Given" means the field differs from its not-given value: a true boolean, an int other than its
// row default, a non-null string, or a real past its own mark. An explicit False, or an int set to
// exactly its default, cannot be told from not given. memcpy reads the field without casting the
// record's bytes.
bool setting_given(const settings_record& record, const setting_desc& desc) {
  const char* field = reinterpret_cast<const char*>(&record) + desc.offset;
  switch (desc.type) {
    case setting_type::boolean: {
      Boolean b;
      std::memcpy(&b, field, sizeof b);
      return b != 0;
    }
    case setting_type::integer: {
      int v;
      std::memcpy(&v, field, sizeof v);
      return v != desc.int_default;
    }
    case setting_type::string: {
      char* s;
      std::memcpy(&s, field, sizeof s);
      return s != nullptr;
    }
    case setting_type::real: {
      float v;
      std::memcpy(&v, field, sizeof v);
      // calibratesr and samplerate have marks of their own; every other real is given when
      // nonzero.
      if (same_text(desc.resource, "calibratesr")) return v > calibratesr_unset;
      if (same_text(desc.resource, "samplerate")) return v != samplerate_resource_default;
      return v != 0.0f;
    }
  }
  // Reached only for a type value outside the four cases.
  return false;
}

// Puts every field back to its not-given value. Strings are only nulled, not freed.
void reset_settings_record(settings_record& r) {
#define KS_R_BOOL(f, w, c, s) r.f = False;
#define KS_R_INT(f, w, c, d, lo, hi, s) r.f = d;
#define KS_R_STRING(f, w, c, s) r.f = nullptr;
#define KS_R_FLOAT(f, w, c, d, lo, hi, s) r.f = d;
  KESTROVA_SETTINGS(KS_R_BOOL, KS_R_INT, KS_R_STRING, KS_R_FLOAT)
#undef KS_R_BOOL
#undef KS_R_INT
#undef KS_R_STRING
#undef KS_R_FLOAT
}

// ---------------------------------------------------------------------------
// Number texts.

shown_text::shown_text(const char* value) {
  int n = 0;
  // A null text is shown as an empty one.
  const char* p = value ? value : "";
  // An empty text is shown as a pair of double quotes, so a message still shows where the value
  // was.
  if (*p == '\0') {
    std::memcpy(text, "\"\"", 3);
    return;
  }
  // At most 64 characters are copied, with control characters and DEL turned into '?' so that a
  // message stays on one line.
  for (; *p && n < 64; ++p)
    text[n++] = (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) ? '?' : *p;
  // A longer text gets "...", so `text` needs room for 64 + 3 + 1 chars.
  if (*p) {
    text[n++] = '.';
    text[n++] = '.';
    text[n++] = '.';
  }
  text[n] = '\0';
}

namespace {

bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char* skip_blanks(const char* p) {
  while (*p && blank(*p)) ++p;
  return p;
}

// The one number `read` (strtof, strtod) finds in the whole text, blanks
// around it allowed; false when the text holds anything else. `range_error`:
// the reading passed its type's range (errno ERANGE).
template <typename T>
bool read_whole_number(const char* text, T (*read)(const char*, char**), T& value, bool& range_error) {
  if (text == nullptr) return false;
  const char* start = skip_blanks(text);
  if (*start == '\0') return false;
  char* end = nullptr;
  // Cleared first so that an ERANGE left by an earlier call is not taken for this one.
  errno = 0;
  value = read(start, &end);
  range_error = errno == ERANGE;
  // The whole text must be the number: " 12.5 " reads, "12abc" fails on the trailing text and
  // "abc" fails because nothing was read.
  return end != start && *skip_blanks(end) == '\0';
}

// Only the samplerate row goes through parse_rate_setting.
bool rate_setting(const setting_desc& desc) { return same_text(desc.resource, "samplerate"); }

}  // namespace

number_text parse_int_setting(const char* text, int& value) {
  if (text == nullptr) return number_text::not_a_number;
  const char* p = skip_blanks(text);
  // One optional sign and then a digit are required, so "+", "- 5" and "" are not numbers.
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return number_text::not_a_number;
  // Accumulated past INT_MAX + 1 only as far as needed to know it is too big.
  long long v = 0;
  bool too_big = false;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    // The value stops growing once it passes INT_MAX + 1, so it stays below about 2.2e10 and the
    // long long never overflows.
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (*p - '0');
    // INT_MAX + 1 itself is allowed so that "-2147483648" reaches INT_MIN after negation, while
    // "2147483648" ends up above INT_MAX and is out of range.
    if (v > static_cast<long long>(INT_MAX) + 1) too_big = true;
  }
  // Trailing text is checked before the range, so "99999999999x" is not a number rather than out
  // of range.
  if (*skip_blanks(p) != '\0') return number_text::not_a_number;
  if (negative) v = -v;
  // `value` is written only when the text is valid.
  if (too_big || v > INT_MAX || v < INT_MIN) return number_text::out_of_range;
  value = static_cast<int>(v);
  return number_text::valid;
}

number_text parse_float_setting(const char* text, float& value) {
  float v = 0.0f;
  bool range_error = false;
  // Example: strtof turns "1e300" into infinity with ERANGE, so it is out of range. "1e-50"
  // underflows with ERANGE but stays finite, so it passes.
  if (!read_whole_number(text, std::strtof, v, range_error)) return number_text::not_a_number;
  // A finite text past the float's range ("1e300") is not the infinity it
  // would turn into; "inf" itself passes.
  if (range_error && std::isinf(v)) return number_text::out_of_range;
  value = v;
  return number_text::valid;
}

number_text parse_rate_setting(const char* text, float& value) {
  // The rate is read as a double so that sound_rate judges it before it is narrowed to a float.
  double v = 0.0;
  bool range_error = false;
  if (!read_whole_number(text, std::strtod, v, range_error)) return number_text::not_a_number;
  // 0 is "not given"; a text that only underflows to 0 ("1e-400") is not 0.
  const bool not_given = v == 0.0 && !range_error;
  // Any nonzero rate, or an underflowed one, must pass sound_rate.
  if (!not_given && !sound_rate(v)) return number_text::out_of_range;
  value = static_cast<float>(v);
  return number_text::valid;
}

// Meant for integer and real rows: any other type keeps not_a_number and is reported as not a
// valid number. The result is true only for a valid text.
bool check_number_setting(const setting_desc& desc, const char* text, FILE* messages) {
  number_text result = number_text::not_a_number;
  if (desc.type == setting_type::integer) {
    int v = 0;
    result = parse_int_setting(text, v);
  } else if (desc.type == setting_type::real) {
    float v = 0.0f;
    result = rate_setting(desc) ? parse_rate_setting(text, v) : parse_float_setting(text, v);
  }
  if (result == number_text::valid) return true;
  // With no stream the check is silent.
  if (messages == nullptr) return false;
  // An int past int's range names that range; a real past the float's its
  // row's own, where it has one.
  const bool whole = desc.type == setting_type::integer;
  // Example: "-fftsize 3000000000" on an integer row prints "is out of bounds {-2147483648 ...
  // 2147483647}". A real row whose lowest bound is INT_MIN gets the "not a valid number" line even
  // when out of range.
  if (result == number_text::out_of_range && (whole || desc.lowest != INT_MIN))
    std::fprintf(messages, "ERROR, -%s %s is out of bounds {%d ... %d}\n", desc.word, shown_text(text).text,
                 whole ? INT_MIN : desc.lowest, whole ? INT_MAX : desc.highest);
  else
    std::fprintf(messages, "ERROR, -%s %s is not a valid number.\n", desc.word,
                 shown_text(text).text);
  return false;
}

// ---------------------------------------------------------------------------
// Toolkit tables.

// The xtsessionID option keeps feeding the session shell's own "sessionID"
// resource, so a restarted program rejoins its session under the old
// identifier; the record reads the same database entry.
namespace {

// The number settings have representation types of their own, so that the
// toolkit turns their texts into values only through the checked readings
// above (its own converters leave an empty float unset and wrap an int that
// overflows), and no widget's resources are touched.
constexpr const char* setting_int_type = "KestrovaInt";
// A distinct type name from the int one, so that each resolves to its own converter.
constexpr const char* setting_float_type = "KestrovaFloat";
// "-samplerate" is checked as given, before it becomes a float.
constexpr const char* setting_rate_type = "KestrovaRate";

// Converters: a text that gives no value fails quietly, the setting keeps
// its not-given value, and report_number_texts says why.
template <typename T>
Boolean store_setting_value(XrmValue* to, T value) {
  // When the toolkit gives no destination, the value is returned from this per-type static, which
  // the next conversion of the same type overwrites.
  static T kept;
  if (to->addr == nullptr) {
    kept = value;
    to->addr = reinterpret_cast<XPointer>(&kept);
  } else if (to->size < sizeof(T)) {
    to->size = sizeof(T);
    return False;
  } else {
    std::memcpy(to->addr, &value, sizeof(T));
  }
  to->size = sizeof(T);
  return True;
}

// `from->addr` is the resource text. A text that does not read as valid makes the conversion fail
// with nothing stored.
Boolean convert_setting_int(Display*, XrmValue*, Cardinal*, XrmValue* from, XrmValue* to, XtPointer*) {
  int value = 0;
  if (parse_int_setting(from->addr, value) != number_text::valid) return False;
  return store_setting_value(to, value);
}

// One body serves both float and rate rows, with the parse function fixed at compile time.
template <number_text (*parse)(const char*, float&)>
Boolean convert_setting_real(Display*, XrmValue*, Cardinal*, XrmValue* from, XrmValue* to, XtPointer*) {
  float value = 0.0f;
  if (parse(from->addr, value) != number_text::valid) return False;
  return store_setting_value(to, value);
}

// These must be registered before the resources are read, or the custom type names have no
// converter. XtCacheNone makes the toolkit convert each text afresh, and no conversion arguments
// are passed.
void add_setting_converters(XtAppContext app) {
  XtAppSetTypeConverter(app, XtRString, setting_int_type, convert_setting_int, nullptr, 0,
                        XtCacheNone, nullptr);
  XtAppSetTypeConverter(app, XtRString, setting_float_type, convert_setting_real<parse_float_setting>, nullptr,
                        0, XtCacheNone, nullptr);
  XtAppSetTypeConverter(app, XtRString, setting_rate_type, convert_setting_real<parse_rate_setting>, nullptr, 0,
                        XtCacheNone, nullptr);
}

// The texts of the number settings in the shell's database (command line,
// "-xrm", resource files) that gave no value: one "ERROR, " line each.
void report_number_texts(Widget shell, FILE* messages) {
  String name = nullptr, class_name = nullptr;
  // The names fall back to "kestrova" and "Kestrova" when the toolkit gives none.
  XtGetApplicationNameAndClass(XtDisplay(shell), &name, &class_name);
  XrmDatabase database = XtDatabase(XtDisplay(shell));
  const XrmQuark string_type = XrmPermStringToQuark(XtRString);
  for (const setting_desc& d : setting_descs) {
    if (d.type != setting_type::integer && d.type != setting_type::real) continue;
    // The lookup is two levels deep, application then resource, which matches the ".resource"
    // specifiers in command_line_options.
    XrmQuark names[] = {XrmStringToQuark(name ? name : "kestrova"), XrmStringToQuark(d.resource),
                        NULLQUARK};
    XrmQuark classes[] = {XrmStringToQuark(class_name ? class_name : "Kestrova"),
                          XrmStringToQuark(d.class_name), NULLQUARK};
    XrmRepresentation type = NULLQUARK;
    XrmValue value{};
    // Only string entries are checked, because an entry of another representation never went
    // through these texts; absent entries are skipped.
    if (!XrmQGetResource(database, names, classes, &type, &value) || type != string_type ||
        value.addr == nullptr)
      continue;
    // The result is ignored: the converter has already left the field unset, so this pass only
    // prints why.
    check_number_setting(d, value.addr, messages);
  }
}

}  // namespace

// One toolkit resource per settings row, in the same order. Booleans default to an immediate
// False, ints to their row default passed as an immediate value, and strings to null, with
// xtsessionID stored under "sessionID". A float's default is given by address with the resource's
// own type, so the toolkit copies the float found at &d. The row default of a real therefore has
// to be a variable.
XtResource option_resource_list[settings_count] = {
#define KS_X_BOOL(f, w, c, s)                                                               \
  {(String) #f, (String)c, (String)XtRBoolean, sizeof(Boolean), offsetof(settings_record, f), \
   (String)XtRImmediate, (XtPointer)False},
#define KS_X_INT(f, w, c, d, lo, hi, s)                                                   \
  {(String) #f, (String)c, (String)setting_int_type, sizeof(int), offsetof(settings_record, f), \
   (String)XtRImmediate, (XtPointer)(long)(d)},
#define KS_X_STRING(f, w, c, s)                                                            \
  {(String)(same_resource(#f, "xtsessionID") ? "sessionID" : #f), (String)c, (String)XtRString, \
   sizeof(char*), offsetof(settings_record, f), (String)XtRImmediate, (XtPointer) nullptr},
#define KS_X_FLOAT(f, w, c, d, lo, hi, s)                                                                       \
  {(String) #f, (String)c, (String)real_type(#f), sizeof(float), offsetof(settings_record, f), (String)real_type(#f), \
   (XtPointer)&d},
#define real_type(f) (same_resource(f, "samplerate") ? setting_rate_type : setting_float_type)
#define same_resource(a, b) (std::string_view(a) == std::string_view(b))
    KESTROVA_SETTINGS(KS_X_BOOL, KS_X_INT, KS_X_STRING, KS_X_FLOAT)
#undef real_type
#undef same_resource
#undef KS_X_BOOL
#undef KS_X_INT
#undef KS_X_STRING
#undef KS_X_FLOAT
};

// Each row maps "-word" to ".resource". Booleans take no argument and set "True"; every other type
// takes the next argument. The xtsessionID row feeds ".sessionID".
XrmOptionDescRec command_line_options[option_word_count] = {
#define KS_O_BOOL(f, w, c, s) {(char*)"-" w, (char*)"." #f, XrmoptionNoArg, (XPointer) "True"},
#define KS_O_INT(f, w, c, d, lo, hi, s) {(char*)"-" w, (char*)"." #f, XrmoptionSepArg, nullptr},
#define KS_O_STRING(f, w, c, s)                                                            \
  {(char*)"-" w, (char*)(same_resource(#f, "xtsessionID") ? ".sessionID" : "." #f), \
   XrmoptionSepArg, nullptr},
#define KS_O_FLOAT(f, w, c, d, lo, hi, s) {(char*)"-" w, (char*)"." #f, XrmoptionSepArg, nullptr},
#define same_resource(a, b) (std::string_view(a) == std::string_view(b))
    KESTROVA_SETTINGS(KS_O_BOOL, KS_O_INT, KS_O_STRING, KS_O_FLOAT)
#undef same_resource
#undef KS_O_BOOL
#undef KS_O_INT
#undef KS_O_STRING
#undef KS_O_FLOAT
    {(char*)"-h", (char*)".help", XrmoptionNoArg, (XPointer) "True"},
    {(char*)"--help", (char*)".help", XrmoptionNoArg, (XPointer) "True"},
    {(char*)"-v", (char*)".version", XrmoptionNoArg, (XPointer) "True"},
    {(char*)"--version", (char*)".version", XrmoptionNoArg, (XPointer) "True"},
    {(char*)"-mixer0", (char*)".mixer", XrmoptionSepArg, nullptr},
    {(char*)"-devaudio0", (char*)".devaudio", XrmoptionSepArg, nullptr},
    {(char*)"-inmask0", (char*)".inmask", XrmoptionSepArg, nullptr},
    {(char*)"-outmask0", (char*)".outmask", XrmoptionSepArg, nullptr},
};

// The list ends at its first null. With 22 strings and the null here, fallback_resource_count must
// be at least 22 for this to compile.
String fallback_resources[fallback_resource_count + 1] = {
    (String) "*fontList:\t\t*helvetica-medium-r-normal--12-*",
    (String) "*foreground:\t\t#000000",
    (String) "*background:\t\t#D7D7D7",
    (String) "*scale_red*troughColor:\t#990000",
    (String) "*scale_green*troughColor:\t#009900",
    (String) "*scale_blue*troughColor:\t#000099",
    (String) "*list.selectColor:\t#00FCAF",
    (String) "*XmToggleButtonGadget.selectColor:\t#00FCAF",
    (String) "*highlightThickness:\t0",
    (String) "*popup.Pause.Mnemonic:\tP",
    (String) "*popup.Quit.Mnemonic:\tQ",
    (String) "*XmText*.fontList:\t*helvetica-medium-r-normal--12-*",
    (String) "*XmTextField*.fontList:\t*helvetica-medium-r-normal--12-*",
    (String) "*OK.fontList:\t\t*helvetica-bold-r-normal--12-*",
    (String) "*Open.fontList:\t\t*helvetica-bold-r-normal--12-*",
    (String) "*XmMessageBox*Cancel.fontList:\t*helvetica-bold-r-normal--12-*",
    (String) "*rowcol2_bold.*.fontList:\t*helvetica-bold-r-normal--12-*",
    (String) "*form_bold.*.fontList:\t*helvetica-bold-r-normal--12-*",
    (String) "*label_bold.fontList:\t*helvetica-bold-r-normal--12-*",
    (String) "*frequency_big_text0.fontList:\t-bitstream-bitstream charter-medium-r-normal--40-*-*-*-*-*-*-*",
    (String) "*frequency_big_text1.fontList:\t-bitstream-charter-medium-r-normal--40-*-*-*-*-*-*-*",
    (String) "*frequency_small_text.fontList:\t*helvetica-medium-r-normal--14-140-*",
    nullptr,
};

// `table` may be null to ask only for the count.
int command_line_option_table(XrmOptionDescRec** table) {
  if (table) *table = command_line_options;
  return option_word_count;
}

namespace {

// "-geometry" caught under a name of its own: the toolkit's own entry would
// reach Motif's hidden shells, which are realized as the session shell is
// made, before any value could be checked.
constexpr const char* geometry_request_specifier = ".geometryRequest";

// One slot more than command_line_options, for the "-geometry" row.
XrmOptionDescRec toolkit_options[option_word_count + 1];

}  // namespace

// The copy is redone on each call, so a repeated call gives the same table. "-geometry" is stored
// under ".geometryRequest", where apply_geometry_request reads and checks it.
int toolkit_option_table(XrmOptionDescRec** table) {
  for (int i = 0; i < option_word_count; ++i) toolkit_options[i] = command_line_options[i];
  toolkit_options[option_word_count] = {const_cast<char*>("-geometry"),
                                        const_cast<char*>(geometry_request_specifier),
                                        XrmoptionSepArg, nullptr};
  if (table) *table = toolkit_options;
  return option_word_count + 1;
}

// A geometry is valid only when it read whole, its places lie within X's coordinate range and each
// size it gives lies in 1 to x_size_largest.
bool valid_shell_geometry(const char* text) {
  return window_geometry_fits(read_window_geometry(text), true);
}

namespace {

// X's own reading of one number (an optional sign, then digits; false when
// nothing was read), held whole: a number past any X coordinate stops
// growing at a bound far past it instead of wrapping.
bool read_geometry_number(const char*& p, long long& value) {
  // The clamp at 2^40 is applied after each digit, so v * 10 never overflows. For example,
  // "99999999999999" reads as 1099511627776.
  constexpr long long bound = 1LL << 40;
  const char* start = p;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = std::min(v * 10 + (*p - '0'), bound);
  value = negative ? -v : v;
  // A lone sign counts as read: "+" returns true with value 0.
  return p != start;
}

// A place: its sign, then X's reading of a number.
bool read_geometry_place(const char*& p, long long& value) {
  // The caller has checked that *p is '+' or '-'. A sign after it is read again, so "+-5" gives -5
  // and "--5" gives 5.
  const bool negative = *p == '-';
  ++p;
  if (!read_geometry_number(p, value)) return false;
  if (negative) value = -value;
  return true;
}

}  // namespace

// The syntax is [=][width][x|X height][+|-x[+|-y]]. Any early return leaves `parsed` false.
window_geometry_text read_window_geometry(const char* text) {
  window_geometry_text g;
  if (text == nullptr || *text == '\0') return g;
  const char* p = text;
  if (*p == '=') ++p;
  g.size_text = p;
  // 'X' is not among the tested characters, so "X100" fails the width reading, while "x100" gives
  // a height alone.
  if (*p != '+' && *p != '-' && *p != 'x') {
    if (!read_geometry_number(p, g.width)) return g;
    g.has_width = true;
  }
  if (*p == 'x' || *p == 'X') {
    ++p;
    if (!read_geometry_number(p, g.height)) return g;
    g.has_height = true;
  }
  // The span of the size part, from after '=' up to the first place.
  g.size_length = static_cast<int>(p - g.size_text);
  if (*p == '+' || *p == '-') {
    if (!read_geometry_place(p, g.x)) return g;
    g.has_x = true;
    if (*p == '+' || *p == '-') {
      if (!read_geometry_place(p, g.y)) return g;
      g.has_y = true;
    }
  }
  // All text must be used and something must be given. "640x480+10-20" parses fully, and "+10"
  // parses with only x. A y never comes without an x.
  g.parsed = *p == '\0' && (g.has_width || g.has_height || g.has_x);
  return g;
}

namespace {

// One number of a zoom text: blanks, then a sign and digits read whole.
bool read_zoom_number(const char*& p, zoom_number& n) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* start = p;
  long long value = 0;
  // The last character read must be a digit, so a bare sign fails where read_geometry_number alone
  // would accept it.
  if (!read_geometry_number(p, value) || p[-1] < '0' || p[-1] > '9') return false;
  // The number is stored with the start and length of its text.
  n = {true, value, start, static_cast<int>(p - start)};
  return true;
}

}  // namespace

zoom_text read_zoom_text(const char* text) {
  zoom_text z;
  if (text == nullptr) return z;
  const char* p = text;
  // With an 'x' anywhere, the text must begin with width, 'x' and height. Blanks may come before
  // each number but not before the 'x'. A failed size leaves in `z` what was read up to there.
  if (std::strchr(text, 'x')) {
    if (!read_zoom_number(p, z.width) || *p++ != 'x' || !read_zoom_number(p, z.height)) return z;
  }
  // A y is read only after an x. For example, "800x600 10 20" and "10 20" both give x 10 and y 20.
  if (read_zoom_number(p, z.x)) read_zoom_number(p, z.y);
  return z;
}

bool window_geometry_fits(const window_geometry_text& g, bool size_too) {
  // A size must lie within 1 to x_size_largest.
  const auto size = [](long long v) { return v >= 1 && v <= x_size_largest; };
  const auto place = [](long long v) { return v >= x_coordinate_lowest && v <= x_coordinate_highest; };
  // With `size_too` false, only the places are checked.
  if (!g.parsed || (g.has_x && !place(g.x)) || (g.has_y && !place(g.y))) return false;
  return !size_too || ((!g.has_width || size(g.width)) && (!g.has_height || size(g.height)));
}

namespace {

// The text is shown as shown_text does it, up to 64 characters with control characters turned into
// '?', but with no "..." and no quotes for an empty text.
void report_bad_geometry(const char* text) {
  std::string shown;
  for (const char* p = text; *p && shown.size() < 64; ++p)
    shown += (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) ? '?' : *p;
  std::fprintf(stderr, "ERROR, -geometry %s is not a valid geometry.\n", shown.c_str());
}

}  // namespace

void apply_geometry_request(Widget shell) {
  if (shell == nullptr) return;
  // A geometry the resource database gave the shell itself is checked as
  // the command line's is: X's reading would wrap a place past 16 bits.
  String own = nullptr;
  XtVaGetValues(shell, XtNgeometry, &own, nullptr);
  // A geometry found invalid is reported and cleared from the shell.
  if (own != nullptr && !valid_shell_geometry(own)) {
    report_bad_geometry(own);
    XtVaSetValues(shell, XtNgeometry, nullptr, nullptr);
  }
  String name = nullptr, class_name = nullptr;
  XtGetApplicationNameAndClass(XtDisplay(shell), &name, &class_name);
  // The name matches the specifier toolkit_option_table gave "-geometry", prefixed with the
  // application name.
  const std::string resource = std::string(name ? name : "kestrova") + geometry_request_specifier;
  const std::string resource_class =
      std::string(class_name ? class_name : "Kestrova") + ".GeometryRequest";
  char* type = nullptr;
  XrmValue value{};
  if (!XrmGetResource(XtDatabase(XtDisplay(shell)), resource.c_str(), resource_class.c_str(),
                      &type, &value) ||
      value.addr == nullptr)
    return;
  const char* text = value.addr;
  // An invalid request leaves the shell's geometry as the checks above left it.
  if (!valid_shell_geometry(text)) {
    report_bad_geometry(text);
    return;
  }
  XtVaSetValues(shell, XtNgeometry, text, nullptr);
}

// ---------------------------------------------------------------------------
// Arguments for a second reading (settings file).

bool setting_arg_int(const setting_desc& desc, long value, Arg& arg) {
  // String rows refuse. Real rows are passed on as a float. Booleans become True or False, so 5
  // gives True, and ints are cut to int.
  if (desc.type == setting_type::string) return false;
  if (desc.type == setting_type::real) return setting_arg_float(desc, (float)value, arg);
  arg.name = (String)desc.resource;
  if (desc.type == setting_type::boolean)
    arg.value = value ? True : False;
  else
    arg.value = (XtArgVal)(int)value;
  return true;
}

bool setting_arg_text(const setting_desc& desc, char* text, Arg& arg) {
  // The pointer itself is passed, so `text` must stay alive for as long as the record holds it.
  if (desc.type != setting_type::string || !text) return false;
  arg.name = (String)desc.resource;
  arg.value = (XtArgVal)text;
  return true;
}

bool setting_arg_float(const setting_desc& desc, float value, Arg& arg) {
  if (desc.type != setting_type::real) return false;
  // The toolkit copies a 4-byte argument through an int: pass the bits.
  int bits;
  // Keeps the bit copy exact in size.
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  arg.name = (String)desc.resource;
  arg.value = (XtArgVal)bits;
  return true;
}

int reload_resources(ArgList args, Cardinal count) {
  // Returns -1 before fetch_resources has run.
  if (!resource_shell) return -1;
  // Every field is filled again: those named in `args` take those values, and all others are read
  // once more from the database or their defaults.
  XtGetApplicationResources(resource_shell, &settings_resources, option_resource_list,
                            settings_count, args, count);
  return 1;
}

// ---------------------------------------------------------------------------
// Usage and version.

namespace {

// The usage text comes in three parts, with the JACK lines between them only on request.
constexpr const char* usage_lines[] = {
    "usage:   kestrova [-options ...] optional_file.wav\n",
    "-help                Print this message and exit.\n",
    "-version             Print version of kestrova and exit.\n",
    "-display hostname:0  Remote X server to contact and display on.\n",
    "-geometry #x#+#+#    Size and Position of main spectro window.\n",
    "-bg color            Background color.\n",
    "-fg color            Foreground color.\n",
    "-iconic              Start with the spectro window iconified.\n",
    "-root                Spectrogram only display in root window.\n",
    "-realtime            Activate real-time kernel scheduling.\n",
    "-threads number      Number of DSP engine processing threads.\n",
    "-pipeline number     Size of the DSP work queue pipeline.\n",
    "-modifier key        key = {ctrl alt meta}, default = alt\n",
    "-spacebar mode       Toggle mode = {off stop recordpause recordplay playpause}\n",
    "-palette filename    Load custom color palette (format RGB text file).\n",
    "-utc time            Set UTC time in YYYY:MM:DD-HH:MM:SS.uuuuuu format.\n",
    "-noise dB            Enable noise impairment to output paths {0 ... -132}\n",
    "-reset               Reset to the default configuration settings.\n",
    "-session name        Use session 'name' for configuration settings.\n",
    "-csession name       Like -session but add unique color icons.\n",
    "-tsession name       Like -csession but add (name) to window titles.\n",
    "-pause               Start kestrova in pause mode.\n",
    "-play                Start kestrova in play mode if file is loaded.\n",
    "-record              Start kestrova in record mode.\n",
    "-operation           Set mapping {none invert absolute delta xor ...}\n",
    "-transform           Set mapping {fourier autocorrelation bitraster ...}\n",
    "-space               Set mapping {magnitude phase linear logarithmic ...}\n",
    "-quadrature          Enable complex I/Q display analysis.\n",
    "-flipcomplex         Swap I and Q channels when doing -quadrature.\n",
    "-monet               Enable surround extraction display analysis.\n",
    "-psd                 Replace axis dB with PSD units volts^2/Hz.\n",
    "-reversetimeaxis     Reverse time axis direction for recording.\n",
    "-memory number       Megabytes of memory to use for buffers.\n",
    "-fftsize number      Transform size {128 256 512 1024 2048 4096 ...}\n",
    "-overlap number      Sliding overlap percentage {1 ... 100}\n",
    "-slidesize number    Sliding overlap number of samples.\n",
    "-samplerate number   Set sample rate.\n",
    "-decimateby number   Set value to decimate by.\n",
    "-decimategain dB     Set decimation filter gain.\n",
    "-calibratesr ppm     Calibrate sample rate with this PPM correction.\n",
    "-basefrequency Hz    Set baseband DC center frequency.\n",
    "-mixer  number       Manual mapping of mixer to audio device\n",
    "-mixer1 number       where -mixer# represents /dev/mixer# and\n",
    "-mixer2 number       number represents /dev/audio#\n",
    "-mixer3 number       \n",
    "-mixer4 number       \n",
    "-devaudio  channel   Set and enable an input card # from the\n",
    "-devaudio1 channel   specified channel type.\n",
    "-devaudio2 channel   \n",
    "-devaudio3 channel   \n",
    "-devaudio4 channel   values = {off mic line CD digital2 line3 ...}\n",
    "-devtone             Enable Tone Generator as an input device.\n",
    "-fullduplex          Map all audio devices to be full duplex.\n",
    "-stdin               Enable standard input as the only input.\n",
    "-channels number     Number of channels for stdin, default = 1\n",
    "-format type         Sample format {alaw ulaw s8 u8 le16 be16 le32f be32f}\n",
    "-scaleby float       Scale by factor for floating point formats.\n",
    "-stdout              Enable standard output.\n",
};

constexpr const char* usage_jack_lines[] = {
    "-jack                Enable JACK input and output devices.\n",
    "-jackd name          Specify JACK Audio Connection Kit server name.\n",
    "-inconnect name      Connect JACK input to this output client.\n",
    "-outconnect name     Connect JACK output to this input client.\n",
};

constexpr const char* usage_tail_lines[] = {
    "-infrags number      Input buffering, # of fragments 0=maximize\n",
    "-outfrags number     Output delay, # of fragments 0=maximize\n",
    "-fragsize number     Fragment size in bits.\n",
    "-brokentrigger       Audio driver trigger is broken, do prime.\n",
    "-overlays number     Number of colors per position (RGB default = 3)\n",
    "-verticalsync number Set the vertical sync refresh rate in Hz.\n",
    "-jumpstep number     Set the FPS jump step parameter.\n",
    "-xslip number        Set the throttling xslip parameter.\n",
    "-overclock           Experimental, overclock the fragment rate.\n",
    "-backingstore        Enable winwin copy speed optimization.\n",
    "-nobackingstore      Disable backing store optimization.\n",
    "-nodoublebuffer      Disable video display double buffering.\n",
    "-nodither            Disable dither for quantization conversions.\n",
    "-sysinfo             Probe and print system hardware resources.\n",
    "-debug               Print startup and general debug messages.\n",
    "-debugfragments      Print out a stream of fragment data.\n",
    "-debugcadence        Print out a stream of cadence slice data.\n",
    "-debugjitter         Print out a stream of jitter timing data.\n",
    "-debugrate           Print out a stream of sample rate tracking data.\n",
    "-debugmeasure        Print out a stream of measurement data.\n",
    "-debugtimer ms       Milliseconds between debug rate and measure lines.\n",
    "-average             Popup average window.\n",
    "-histogram           Popup histogram window.\n",
    "-playdeck            Popup play deck window.\n",
    "-scrollcontrol       Popup scroll control window.\n",
    "-stats               Popup stats window.\n",
    "-tonegenerator       Popup tone generator window.\n",
    "-waveform            Popup waveform window.\n",
    "-peakhold            Enables spectrum smoothing with decay hold.\n",
};

}  // namespace

// The text has a blank line before and after it.
std::string usage_text(bool with_jack) {
  std::string text = "\n";
  for (const char* line : usage_lines) text += line;
  if (with_jack)
    for (const char* line : usage_jack_lines) text += line;
  for (const char* line : usage_tail_lines) text += line;
  text += "\n";
  return text;
}

void print_usage(bool with_jack) {
  const std::string text = usage_text(with_jack);
  // The text goes to standard error and is flushed at once.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string version_line() {
  char version[16];
  // format_version must fit its text, with the terminator, in 16 bytes.
  format_version(version);
  return std::string("kestrova version = ") + version + "\n";
}

// One rule for the session names of the command line and of the settings
// code.
bool valid_session_name(const char* name) { return session_name_valid(name) != 0; }

// ---------------------------------------------------------------------------

void fetch_resources(Widget app_shell) {
  // The order matters: the shell is kept for reload_resources, the converters are registered
  // before the read that needs them, and the report comes last, once the converters have quietly
  // dropped the bad texts.
  resource_shell = app_shell;
  add_setting_converters(XtWidgetToApplicationContext(app_shell));
  XtGetApplicationResources(app_shell, &settings_resources, option_resource_list, settings_count,
                            nullptr, 0);
  report_number_texts(app_shell, stderr);
}

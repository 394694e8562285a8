// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "files/bit_view.h"
#include "views/files/file_dialog_windows.h"
#include "files/file_info.h"
#include "views/files/file_info_window.h"
#include "files/raw_params.h"
#include "core/rates.h"

// Each record gets settings first, so the checks after init_file_dialog_rec show that it
// overwrites them, including a directory already held, rather than relying on the records starting
// out empty.
TEST(file_dialogs, records_start_empty_and_keep_their_settings) {
  for (auto& d : file_dialogs) {
    d.lines = 3;
    d.option_value = 9;
    set_file_dialog_directory(d, "/tmp/a");
    set_file_dialog_directory(d, "/tmp/b");  // the first copy is freed
    EXPECT_STREQ(d.directory, "/tmp/b");
    init_file_dialog_rec(d);
    EXPECT_EQ(d.widget, nullptr);
    EXPECT_EQ(d.lines, 15);
    EXPECT_EQ(d.directory, nullptr);
    EXPECT_EQ(d.option_value, 0);
  }
  // A null directory clears the record's copy, and asking for the directory of a null record gives
  // null.
  set_file_dialog_directory(file_dialogs[file_dialog_open], nullptr);
  EXPECT_EQ(file_dialogs[file_dialog_open].directory, nullptr);
  EXPECT_EQ(file_dialog_directory(nullptr), nullptr);
  // Without a display the openers show nothing.
  EXPECT_EQ(open_file_open_dialog(), 0);
  EXPECT_EQ(open_file_info_window(), 0);
  clear_file_info();
}

// Each row is the init, set and get of one window's kept position; init puts both coordinates at
// -1, and a negative coordinate such as -34 is kept as given.
TEST(file_windows, positions_kept) {
  struct row {
    void (*init)();
    void (*set)(int, int);
    void (*get)(int*, int*);
  } rows[] = {{init_bit_view, set_bit_view_position, get_bit_view_position},
              {raw_params_init, raw_params_set_position, raw_params_get_position}};
  for (const auto& r : rows) {
    r.init();
    int x = 0, y = 0;
    r.get(&x, &y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    r.set(12, -34);
    r.get(&x, &y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, -34);
    // Null output pointers are accepted by the getter.
    r.get(nullptr, nullptr);
    r.init();
    r.get(&x, &y);
    EXPECT_EQ(x, -1);
  }
  EXPECT_EQ(raw_params_shown(), 0);
}

// What OK of the spectrum dialogs does with a path: bank suffixes, ALL
// loads and saves, empty banks named, directories refused.
#include <string>

#include "analysis/average.h"
#include "core/error_dialog.h"
#include "dsp/vector_ops.h"
#include "support/temp_dir.h"

namespace {
// Collects every text sent to the error hook while it is in scope; the destructor removes the hook
// so that later messages are not written into a destroyed object.
struct messages {
  std::vector<std::string> texts;
  static void record(const char* text, void* data) { static_cast<messages*>(data)->texts.emplace_back(text); }
  messages() { set_error_hook(record, this); }
  ~messages() { set_error_hook(nullptr, nullptr); }
};
}  // namespace

TEST(spectrum_dialogs, bank_suffixes_and_paths) {
  struct row {
    const char* path;
    size_t kept;
  } rows[] = {{"/a/spec.11", 7}, {"/a/spec.3", 7}, {"/a/spec.13", 10}, {"/a/spec.12", 7}, {"/a/spec", 7}, {"x.0", 1}};
  for (const auto& r : rows) EXPECT_EQ(strip_bank_suffix(r.path), r.kept) << r.path;
  char buffer[16];
  EXPECT_STREQ(bank_file_path(buffer, sizeof buffer, "/a/b", 12), "/a/b.12");
  // The joined path would not fit in 16 bytes, so null comes back.
  EXPECT_EQ(bank_file_path(buffer, sizeof buffer, "/a/very/long/path", 1), nullptr);
}

TEST(spectrum_dialogs, all_banks_load_and_save_by_number) {
  testkit::temp_dir dir;
  vector_ops_init();
  sample_rate = 8000;
  spectrum_rate = 8000;
  clear_average_banks(1);
  ASSERT_TRUE(dir.write("in.2", "100 1\n200 2\n300 3\n"));
  ASSERT_TRUE(dir.write("in.5", "100 4\n200 5\n300 6\n"));
  messages log;
  // ALL from a path that names one of them: its suffix is cut.
  EXPECT_EQ(spectrum_file_action(1, -1, dir.file("in.11").c_str()), 1);
  EXPECT_TRUE(log.texts.empty());
  EXPECT_FALSE(average_bank_empty(1));
  EXPECT_FALSE(average_bank_empty(4));
  EXPECT_TRUE(average_bank_empty(6));
  // Saving ALL writes a file only for each bank that holds data.
  EXPECT_EQ(spectrum_file_action(2, -1, dir.file("out").c_str()), 1);
  EXPECT_TRUE(dir.exists("out.2"));
  EXPECT_TRUE(dir.exists("out.5"));
  EXPECT_FALSE(dir.exists("out.1"));
  EXPECT_FALSE(dir.exists("out.7"));
  // Saving an empty bank alone names it.
  EXPECT_EQ(spectrum_file_action(2, 6, dir.file("seven").c_str()), -1);
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0], "average spectrum 7 is empty");
  EXPECT_EQ(spectrum_file_action(1, 0, (dir.path() + "/").c_str()), -1);
  EXPECT_EQ(log.texts.back(), "You need to first click on a file. ");
  EXPECT_EQ(spectrum_file_action(1, 0, ""), 0);
  clear_average_banks(1);
}

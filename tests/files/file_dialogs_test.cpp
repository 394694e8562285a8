// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "files/bit_view.h"
#include "files/file_dialogs.h"
#include "files/file_info.h"
#include "files/raw_params.h"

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
  set_file_dialog_directory(file_dialogs[file_dialog_open], nullptr);
  EXPECT_EQ(file_dialogs[file_dialog_open].directory, nullptr);
  EXPECT_EQ(file_dialog_directory(nullptr), nullptr);
  // Without a display the openers show nothing.
  EXPECT_EQ(open_file_open_dialog(), 0);
  EXPECT_EQ(open_file_info_window(), 0);
  clear_file_info();
}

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
    r.get(nullptr, nullptr);
    r.init();
    r.get(&x, &y);
    EXPECT_EQ(x, -1);
  }
  EXPECT_EQ(raw_params_shown(), 0);
}

/*
 * Tests error reporting. compose_error_text joins a message and its detail with a space into a
 * buffer bounded by error_text_max, and error sends that text both to standard error and to the
 * hook set with set_error_hook. The tests expect error, ask_question and reraise_error_dialog to
 * reach the dialog hooks instead only when the_display, top_window and error_dialog_hooks are all
 * set. The ErrorReport fixture installs capture before each test and afterwards resets the hook,
 * the debug setting, the dialog hooks and the handles, so no test's globals reach the next.
 */
#include <gtest/gtest.h>

#include "core/error_dialog.h"


#include <string>
#include <vector>

#include "core/display_handles.h"
#include "core/options.h"
#include "views/spectrogram/error_dialog_widgets.h"

namespace {

std::vector<std::string> seen;
// seen keeps each text the hook receives, in order, so a test can compare the whole sequence; the
// data pointer is ignored.
void capture(const char* text, void*) { seen.emplace_back(text); }

class ErrorReport : public ::testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    set_error_hook(capture, nullptr);
  }
  void TearDown() override {
    set_error_hook(nullptr, nullptr);
    // A leftover display handle or hook set would send later tests' errors into dialogs rather
    // than standard error, which is why all of these are reset.
    settings_resources.debug = False;
    error_dialog_hooks = {};
    the_display = nullptr;
    top_window = nullptr;
  }
};

// Stand-ins for the display's dialogs, recording what reaches them.
std::vector<std::string> dialogs;
void record_error(const char* message, const char* detail) {
  dialogs.emplace_back(std::string("error: ") + message + (detail ? std::string("|") + detail : ""));
}
void record_question(const char* message, const char*, const char* yes, question_answer_fn on_yes, void* data) {
  dialogs.emplace_back(std::string("question: ") + message + "|" + yes);
  // Calling on_yes at once acts as a yes answer, so the test can count answers through the data
  // pointer.
  on_yes(data);
}
void record_reraise() { dialogs.emplace_back("reraise"); }

TEST_F(ErrorReport, ComposesMessageAndDetail) {
  char out[error_text_max + 1];
  EXPECT_STREQ(compose_error_text("empty, no data in", "/tmp/x.wav", out), "empty, no data in /tmp/x.wav");
  EXPECT_STREQ(compose_error_text("device buffer out of memory ERROR", nullptr, out),
               "device buffer out of memory ERROR");
  // An empty detail still gets the separating space, while a null detail gets none and null for
  // both gives empty text.
  EXPECT_STREQ(compose_error_text("msg", "", out), "msg ");
  EXPECT_STREQ(compose_error_text(nullptr, nullptr, out), "");
  std::string long_detail(5000, 'x');
  std::string text = compose_error_text("popen error doing", long_detail.c_str(), out);
  // The 5000-character detail is cut so the text has exactly error_text_max characters, with the
  // message and its space kept at the front; out has one more byte for the NUL.
  EXPECT_EQ(text.size(), error_text_max);
  EXPECT_EQ(text.substr(0, 18), "popen error doing ");
}

TEST_F(ErrorReport, WithoutDisplayGoesToStandardError) {
  testing::internal::CaptureStderr();
  error("empty, no data in", "/tmp/x.wav");
  error("second", nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("empty, no data in /tmp/x.wav\n"), std::string::npos);
  EXPECT_NE(err.find("second\n"), std::string::npos);
  EXPECT_EQ(err.find("error("), std::string::npos);  // no debug line without -debug
  EXPECT_EQ(seen, (std::vector<std::string>{"empty, no data in /tmp/x.wav", "second"}));
  EXPECT_EQ(error_dialog_widget(), nullptr);
}

// The dialogs are reached only with the toolkit up and the dialogs
// installed; otherwise errors still go to standard error and questions are
// answered no. Only the handles' presence matters here: no X call is made.
TEST_F(ErrorReport, ReachesTheInstalledDialogsOnlyWithAScreen) {
  dialogs.clear();
  int answered = 0;
  const auto yes = [](void* d) { ++*static_cast<int*>(d); };
  int stand_in = 0;
  const struct {
    const char* what;
    bool screen;
    bool installed;
  } cases[] = {{"headless, installed", false, true}, {"screen, none installed", true, false},
               {"screen and dialogs", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.clear();
    answered = 0;
    the_display = c.screen ? reinterpret_cast<Display*>(&stand_in) : nullptr;
    top_window = c.screen ? reinterpret_cast<Widget>(&stand_in) : nullptr;
    // Hooks are cleared first in every case so that an installed set from the previous case does
    // not carry over.
    error_dialog_hooks = {};
    if (c.installed) error_dialog_hooks = {record_error, record_question, record_reraise};
    testing::internal::CaptureStderr();
    error("empty, no data in", "/tmp/x.wav");
    ask_question("replace", "/tmp/y.wav", "Replace", yes, &answered);
    reraise_error_dialog();
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.screen && c.installed) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(dialogs, (std::vector<std::string>{"error: empty, no data in|/tmp/x.wav",
                                                   "question: replace|Replace", "reraise"}));
      EXPECT_EQ(answered, 1);
    } else {
      // In both fallbacks the error is written once with a fixed prefix, the question is answered
      // no so answered stays 0, and the reraise writes nothing.
      EXPECT_EQ(err, "kestrova: empty, no data in /tmp/x.wav\n");
      EXPECT_TRUE(dialogs.empty());
      EXPECT_EQ(answered, 0);
    }
  }
}

TEST_F(ErrorReport, DebugAddsTheTraceLine) {
  // With debug on, error also writes a trace line with the composed text inside error( and ).
  settings_resources.debug = True;
  testing::internal::CaptureStderr();
  error("popen error doing", "flac -d");
  error("alone", nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("error(popen error doing flac -d)\n"), std::string::npos);
  // A message without detail stands alone: no "(null)" for the missing one.
  EXPECT_NE(err.find("error(alone)\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("(null)"), std::string::npos) << err;
}

}  // namespace

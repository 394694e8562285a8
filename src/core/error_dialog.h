// The one error report of the program: a modal "error message" dialog when
// the toolkit is up, standard error before that (or in headless tests). The
// dialogs themselves are views (views/spectrogram/error_dialog_widgets.h), reached
// through error_dialog_hooks.
#pragma once

#include <cstddef>

// Longest text the dialog shows; longer texts are cut.
inline constexpr std::size_t error_text_max = 607;

// Reports an error to the user. detail may be null. Never fails, never exits.
void error(const char* message, const char* detail);
// "empty, no data in" and the path: a file that held nothing to read.
void report_empty_file(const char* path);

// Joins message, one blank and detail (when detail is non-null) into out,
// cut to error_text_max characters and terminated. Returns out.
char* compose_error_text(const char* message, const char* detail, char (&out)[error_text_max + 1]);

// Asks once before an action that cannot be undone (replacing a file): a
// modal question dialog with message and detail, yes_label and "Cancel",
// Cancel the default. on_yes(data) runs after yes only; Cancel and the
// window's close do nothing. Without a screen the answer is no.
using question_answer_fn = void (*)(void* data);
void ask_question(const char* message, const char* detail, const char* yes_label, question_answer_fn on_yes,
                  void* data);

// The dialogs on screen, installed by the program at start-up. A hook left
// null: errors go to standard error, questions are answered no, nothing is
// raised again.
struct error_dialog_hooks_record {
  // Shows message and detail (null: none) in the modal error dialog.
  void (*show_error)(const char* message, const char* detail) = nullptr;
  // Asks in the modal question dialog; on_yes(data) after yes only.
  void (*ask)(const char* message, const char* detail, const char* yes_label, question_answer_fn on_yes,
              void* data) = nullptr;
  // Pops the error dialog down and up again when it is up.
  void (*reraise)() = nullptr;
};
extern error_dialog_hooks_record error_dialog_hooks;

// When the dialog exists, pops its shell down and up again so an error shown
// during start-up comes back in front of the main window.
void reraise_error_dialog();

// Test hook: when set, every error is also handed to hook with the composed
// text, before it is shown. Passing null removes the hook.
using error_hook_fn = void (*)(const char* text, void* data);
void set_error_hook(error_hook_fn hook, void* data);

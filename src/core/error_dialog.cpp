/*
 * Routes every error and question through one path. The text is composed into a bounded buffer and
 * handed to the optional test hook. It is then shown by the installed dialog hooks once the
 * display and main window exist, or written to standard error otherwise.
 */
#include "core/error_dialog.h"

#include <cstdio>

#include "core/display_handles.h"
#include "core/format.h"
#include "core/options.h"

error_dialog_hooks_record error_dialog_hooks;

namespace {
// The test hook and the pointer it gets back; both stay null until set_error_hook.
struct error_module {
  error_hook_fn hook = nullptr;
  void* hook_data = nullptr;
};
error_module errors;

// A dialog can show only with the toolkit up (and the dialogs installed).
bool on_screen() { return the_display != nullptr && top_window != nullptr; }

}  // namespace

char* compose_error_text(const char* message, const char* detail, char (&out)[error_text_max + 1]) {
  // end is one past the buffer, the limit handed to each bounded copy and append.
  char* end = out + sizeof out;
  char* p = string_copy_bounded(out, message ? message : "", end);
  if (detail != nullptr) {
    p = string_append_bounded(p, " ", end);
    string_append_bounded(p, detail, end);
  }
  return out;
}

void error(const char* message, const char* detail) {
  if (settings_resources.debug)
    // A message without detail is printed alone: the C library would write
    // "(null)" for a missing string.
    std::fprintf(stderr, "error(%s%s%s)\n", message ? message : "", detail ? " " : "", detail ? detail : "");
  char text[error_text_max + 1];
  compose_error_text(message, detail, text);
  // The hook sees the composed text before the dialog or standard error does, even with nothing on
  // screen.
  if (errors.hook) errors.hook(text, errors.hook_data);
  if (!on_screen() || error_dialog_hooks.show_error == nullptr) {
    std::fprintf(stderr, "kestrova: %s\n", text);
    return;
  }
  // The dialog gets message and detail separately, not the composed text.
  error_dialog_hooks.show_error(message, detail);
}

void report_empty_file(const char* path) { error("empty, no data in", path); }

void ask_question(const char* message, const char* detail, const char* yes_label, question_answer_fn on_yes,
                  void* data) {
  char text[error_text_max + 1];
  compose_error_text(message, detail, text);
  if (settings_resources.debug) std::fprintf(stderr, "question(%s)\n", text);
  // Without a screen nobody can say yes.
  if (!on_screen() || error_dialog_hooks.ask == nullptr) return;
  error_dialog_hooks.ask(message, detail, yes_label, on_yes, data);
}

void reraise_error_dialog() {
  if (on_screen() && error_dialog_hooks.reraise != nullptr) error_dialog_hooks.reraise();
}

void set_error_hook(error_hook_fn hook, void* data) {
  errors.hook = hook;
  errors.hook_data = data;
}

#include "app/shortcut_actions.h"

#include "views/sound/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "views/sound/tone_window_entries.h"
#include "views/spectrogram/transport.h"
#include "files/audio_file.h"
#include "views/files/file_dialog_windows.h"
#include "views/files/file_info_window.h"

shortcut_actions default_shortcut_actions() {
  // The commands live in the windows that own them; they are wired here as
  // those modules provide them.
  shortcut_actions a{};
  a.paste_selection_to_stdout = [] { paste_selection_to_stdout(); };
  a.open_file_info_window = [] { open_file_info_window(); };
  a.open_file_open_dialog = [] { open_file_open_dialog(); };
  a.start_play = [] { start_play(); };
  a.open_file_save_selection = [] { show_file_save_dialog(true); };
  a.change_play_speed = [](int faster) { change_play_speed(nullptr, faster); };
  a.toggle_play_direction = [] { toggle_play_direction(); };
  a.toggle_record_pause = [] { toggle_record_pause(record_switch::toggle); };
  a.piano_key_char = piano_key_char;
  // Selection memories and "select all" belong to the main window's
  // selection code; it fills its entries when it exists.
  return a;
}

/*
 * Keeps the program's window rows and builds each window's shell from its row: the frame kind
 * picks decorations and size rules, and the row adds keys, an OK row, icon, close handler and
 * desktop. window_shell builds a kind's shell on first use and caches it in shell_table.
 * open_frame then raises it, marks its placement shown and runs the opened hook, telling it
 * whether this call built the shell. Rows of several windows get a new, uncached shell per
 * instance from window_instance_shell, whose close carries the kind and index packed into one int.
 * Until set_window_rows accepts rows, every kind resolves to a frameless fallback row, so nothing
 * opens and the first use reports it on standard error.
 */
#include "views/common/window_frame.h"

#include <Xm/Xm.h>

#include <cstdio>

#include "core/controls.h"
#include "core/display_handles.h"
#include "core/shells.h"

namespace {

// Indexed directly by window kind, since set_window_rows only accepts one row per kind in kind
// order; empty means no rows.
std::span<const window_row> rows;
bool said_no_rows = false;  // the missing rows are said once per loss

// What a kind is while no rows are set: a window without a frame, whose
// placement nobody keeps.
window_placement unkept_placement;
// The fallback row has build, own_opener and every hook null, so window_shell returns null and
// close_window and open_window_entry do nothing for it, while its placement gives
// window_placement_of something to point at.
const window_row no_window{window_main, nullptr, nullptr, window_frame::fixed, window_saving::none,
                           not_restored, 0, nullptr, false, nullptr, nullptr, nullptr,
                           &unkept_placement, nullptr, nullptr};

// Every public entry checks this before indexing rows or shell_table with a kind.
bool valid_kind(window_kind kind) { return kind >= 0 && kind < window_kind_count; }

// Reports the first miss, then stays quiet until set_window_rows is given empty rows again.
bool rows_set() {
  if (!rows.empty()) return true;
  if (!said_no_rows) std::fputs("kestrova: no window rows set: no window opens\n", stderr);
  said_no_rows = true;
  return false;
}

// The row of a valid kind, or no_window while no rows are set.
const window_row& row_at(window_kind kind) { return rows_set() ? rows[kind] : no_window; }

XtPointer kind_data(window_kind kind) {
  return int_data(kind);
}

// What differs between the windows of one row of several.
struct frame_parts {
  const char* title;
  int x, y, desktop;
  int icon_style;
  icon_glyph_fn icon;
  XtCallbackProc close;
  XtPointer close_data;
};

// The shell around a content: decorations and size rules of the row's
// frame, keys, icon, close handler, desktop. build returns the column that
// takes the OK row (null: none).
template <typename Build, typename Realized>
Widget make_frame(const window_row& row, const frame_parts& parts, Build build, Realized realized) {
  // Only fixed frames get their size pinned after realization; resizable and content-sized shells
  // keep theirs free.
  const bool fixed_size = row.frame == window_frame::fixed;
  // Resizable frames take every decoration and the others the fixed set; a nonzero row.decorations
  // replaces either.
  int decorations = row.frame == window_frame::resizable ? all_window_decorations : fixed_window_decorations;
  if (row.decorations != 0) decorations = row.decorations;
  // A fixed row with grows is still created resizable, though its size is pinned at the end like
  // any fixed frame.
  const bool resizes = row.frame == window_frame::resizable || row.grows;
  Widget shell = create_shell(parts.title, decorations, resizes ? 1 : 0, parts.x, parts.y);
  // The content is built first because add_window_keys walks the shell's widget tree and would
  // miss children created later.
  Widget column = build(shell);
  if (row.keys == window_keys::shortcuts) add_window_keys(shell);
  // The OK button carries its own key handler.
  if (row.ok_row && column != nullptr) add_ok_row(column, close_window_cb, 4);
  // The column is managed only once the OK row is in it.
  if (column != nullptr) XtManageChild(column);
  if (parts.icon != nullptr) make_window_icon(shell, parts.icon_style, parts.icon);
  set_wm_close_handler(shell, parts.close, parts.close_data);
  // The same handler and data serve both the window-manager close and the destruction of the
  // shell.
  watch_shell_destroyed(shell, parts.close, parts.close_data);
  // The realized hook runs after realization, when the X windows exist, and before fix_shell_size,
  // the order the row's hooks are written for.
  XtRealizeWidget(shell);
  realized(shell);
  set_desktop_property(shell, parts.desktop);
  if (fixed_size) fix_shell_size(shell);
  return shell;
}

// Position and desktop start from the saved placement; the row's position and desktop hooks, when
// set, override them.
Widget build_frame(const window_row& row) {
  const window_placement& place = *row.placement;
  frame_parts parts{row.title, place.x, place.y, place.desktop, row.icon_style, row.icon,
                    close_window_cb, nullptr};
  if (row.position != nullptr) row.position(&parts.x, &parts.y);
  if (row.desktop != nullptr) parts.desktop = row.desktop();
  return make_frame(
      row, parts,
      [&row](Widget shell) {
        // Stored before the content is built, so a lookup by kind during the build (window_shell,
        // window_of_widget) finds this shell instead of building another.
        shell_table[row.kind] = shell;
        return row.build(shell);
      },
      [&row](Widget shell) {
        if (row.realized != nullptr) row.realized(shell);
      });
}

// The client data of an instance's close: its kind and index.
XtPointer instance_data(window_kind kind, int index) {
  // Kind in the upper bits, index in the low 16: kind 3 and index 5 give 196613, which
  // close_instance_cb splits back into 3 and 5. The round trip holds only for indexes 0 to 65535.
  return int_data(static_cast<int>(kind) << 16 | index);
}

// An out-of-range kind or a row without close_instance is ignored.
void close_instance_cb(Widget, XtPointer client, XtPointer) {
  const auto data = data_int(client);
  const auto kind = static_cast<window_kind>(data >> 16);
  if (valid_kind(kind) && row_at(kind).close_instance != nullptr)
    row_at(kind).close_instance(static_cast<int>(data & 0xffff));
}

Widget open_frame(window_kind kind, bool from_entry) {
  const window_row& row = row_at(kind);
  // Read before window_shell, which fills shell_table; read afterwards it would always say the
  // shell already existed.
  const bool first = shell_table[kind] == nullptr;
  Widget shell = window_shell(kind);
  if (shell == nullptr) return nullptr;
  row.placement->shown = 1;
  raise_shell(shell);
  // The hook learns whether this call built the shell and whether a menu entry caused the opening.
  if (row.opened != nullptr) row.opened({first, from_entry});
  return shell;
}

}  // namespace

// Empty rows clear the table and rearm the missing-rows message. Other rows must number exactly
// window_kind_count, each with its kind equal to its index and a placement; otherwise they are
// refused and the old rows stay.
bool set_window_rows(std::span<const window_row> given) {
  if (given.empty()) {
    rows = given;
    said_no_rows = false;
    return true;
  }
  bool in_kind_order = given.size() == static_cast<std::size_t>(window_kind_count);
  for (std::size_t i = 0; in_kind_order && i < given.size(); ++i)
    in_kind_order = given[i].kind == static_cast<window_kind>(i) && given[i].placement != nullptr;
  if (!in_kind_order) {
    std::fputs("kestrova: window rows refused: not one per window kind in kind order\n", stderr);
    return false;
  }
  rows = given;
  return true;
}

// An invalid kind falls back to the main window's row; with no rows set, that is the fallback row.
const window_row& window_row_of(window_kind kind) {
  return row_at(valid_kind(kind) ? kind : window_main);
}

window_placement& window_placement_of(window_kind kind) { return *window_row_of(kind).placement; }

// Stops at the first shell ancestor: if that shell is not a kind's cached shell (an instance
// shell, for one), the answer is window_kind_count even when a higher shell is registered.
window_kind window_of_widget(Widget widget) {
  for (Widget w = widget; w != nullptr; w = XtParent(w)) {
    if (!XtIsShell(w)) continue;
    for (int k = 0; k < window_kind_count; ++k)
      if (shell_table[k] == w) return static_cast<window_kind>(k);
    return window_kind_count;
  }
  return window_kind_count;
}

// Null without a display or app shell and for frameless rows; otherwise the shell is built once
// and the cached one is returned on later calls.
Widget window_shell(window_kind kind) {
  if (!valid_kind(kind) || the_display == nullptr || app_shell == nullptr) return nullptr;
  const window_row& row = row_at(kind);
  if (row.build == nullptr) return nullptr;
  if (shell_table[kind] == nullptr) build_frame(row);
  return shell_table[kind];
}

// Builds a fresh shell on every call and caches none; its build step returns null, so the frame
// adds no OK row and manages no column.
Widget window_instance_shell(window_kind kind, const window_instance& instance) {
  if (!valid_kind(kind) || the_display == nullptr || app_shell == nullptr) return nullptr;
  const window_row& row = row_at(kind);
  if (row.build_instance == nullptr) return nullptr;
  const frame_parts parts{instance.title,      instance.x,    instance.y,
                          instance.desktop,    instance.icon_style, instance.icon,
                          close_instance_cb,   instance_data(kind, instance.index)};
  const int index = instance.index;
  return make_frame(
      row, parts,
      [&row, index](Widget shell) -> Widget {
        row.build_instance(shell, index);
        return nullptr;
      },
      [&row, index](Widget shell) {
        if (row.realized_instance != nullptr) row.realized_instance(shell, index);
      });
}

Widget open_window(window_kind kind) {
  if (!valid_kind(kind)) return nullptr;
  return open_frame(kind, false);
}

// A row's own close replaces the default entirely, so no pop-down, shown-flag change or release
// happens here then. Frameless rows are ignored even when they have a close hook.
void close_window(window_kind kind) {
  if (!valid_kind(kind)) return;
  const window_row& row = row_at(kind);
  if (row.build == nullptr) return;
  if (row.close != nullptr) {
    row.close();
    return;
  }
  if (shell_table[kind] != nullptr) XtPopdown(shell_table[kind]);
  row.placement->shown = 0;
  if (row.release != nullptr) row.release();
}

// A row with a frame opens through it even if it also has own_opener; from_entry is true only when
// an entry widget is given.
void open_window_entry(window_kind kind, Widget entry, XtPointer call) {
  if (!valid_kind(kind)) return;
  const window_row& row = row_at(kind);
  if (row.build != nullptr)
    open_frame(kind, entry != nullptr);
  else if (row.own_opener != nullptr)
    row.own_opener(entry, nullptr, call);
}

// Goes over the rows directly rather than through rows_set, so with no rows it does nothing and
// prints nothing.
void release_all_windows() {
  for (const window_row& row : rows)
    if (row.release != nullptr) row.release();
}

void window_entry_cb(Widget w, XtPointer kind, XtPointer call) {
  open_window_entry(static_cast<window_kind>(data_int(kind)), w, call);
}

// The kind comes from the widget's shell, so one callback serves every framed window.
void close_window_cb(Widget w, XtPointer, XtPointer) { close_window(window_of_widget(w)); }

Widget window_menu_entry(const char* label, Widget menu, window_kind kind) {
  Widget entry = menu_pb(label, menu, window_entry_cb, kind_data(kind), entry_kind::push_button);
  // A window that is not part of this build yet is shown greyed out rather
  // than silently doing nothing.
  const window_row& row = window_row_of(kind);
  // Judged through window_row_of, so an invalid kind is judged by the main window's row.
  if (entry != nullptr && row.build == nullptr && row.own_opener == nullptr)
    XtSetSensitive(entry, False);
  return entry;
}

// Recurses through composite children; except, with its whole subtree, is skipped, and so are
// gadgets.
void add_window_keys(Widget widget, Widget except) {
  if (widget == nullptr || widget == except) return;
  if (!XtIsWidget(widget)) return;  // gadgets take no key events of their own
  add_key_handler(widget, close_window_cb);
  if (!XtIsComposite(widget)) return;
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(widget, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; ++i) add_window_keys(children[i], except);
}

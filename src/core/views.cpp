#include "core/views.h"

#include <array>
#include <atomic>
#include <cstring>

namespace {

constexpr int max_views = 96;

struct view_table {
  std::array<view_record, max_views> views{};
  int count = 0;
};

view_table table;
std::atomic<view_states> marked{0};
bool refreshing = false;

int find_view(const char* name) {
  for (int i = 0; i < table.count; ++i)
    if (std::strcmp(table.views[i].name, name) == 0) return i;
  return -1;
}

}  // namespace

void register_view(const view_record& view) {
  if (view.name == nullptr || view.refresh == nullptr) return;
  const int at = find_view(view.name);
  if (at >= 0) {
    table.views[at] = view;
    return;
  }
  if (table.count < max_views) table.views[table.count++] = view;
}

void unregister_view(const char* name) {
  const int at = find_view(name);
  if (at < 0) return;
  for (int i = at; i + 1 < table.count; ++i) table.views[i] = table.views[i + 1];
  --table.count;
}

void mark_changed(view_states changed) { marked.fetch_or(changed, std::memory_order_relaxed); }

void refresh_views() {
  if (refreshing) return;  // a refresh that refreshes: the outer call goes on
  refreshing = true;
  // A view's refresh may mark more (a rate change relays out the rulers);
  // a few rounds settle it, and a view that keeps marking stops here.
  for (int round = 0; round < 4; ++round) {
    const view_states changed = marked.exchange(0, std::memory_order_relaxed);
    if (changed == 0) break;
    for (int i = 0; i < table.count; ++i) {
      const view_states mine = table.views[i].shows & changed;
      if (mine != 0) table.views[i].refresh(mine);
    }
  }
  refreshing = false;
}

view_states pending_view_changes() { return marked.load(std::memory_order_relaxed); }

int registered_view_count() { return table.count; }

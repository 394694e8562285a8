#include "views/common/window_links.h"

#include "analysis/average.h"

namespace {

// Where the colour set's GCs for absent windows go, so it needs no checks.
struct spare_slots {
  GC bank_gcs[average_bank_count] = {};
  Pixmap bank_swatches[average_bank_count] = {};
  GC grid_gc = nullptr, highlight_gc = nullptr;
};
spare_slots spare;

window_links_record default_links() {
  window_links_record r;
  r.average_bank_gc = [](int bank) -> GC& { return spare.bank_gcs[bank]; };
  r.average_bank_swatch = [](int bank) -> Pixmap& { return spare.bank_swatches[bank]; };
  r.average_grid_gc = []() -> GC& { return spare.grid_gc; };
  r.waveform_highlight_gc = []() -> GC& { return spare.highlight_gc; };
  return r;
}

}  // namespace

window_links_record window_links = default_links();

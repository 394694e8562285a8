#pragma once

// The toolkit's input id (XtInputId, an unsigned long), held as a plain
// integer so that code without X can read these records.
using toolkit_input_id = unsigned long;
// A toolkit input id that is not registered.
inline constexpr toolkit_input_id no_input_id = static_cast<toolkit_input_id>(-1);

#pragma once
// The column read: exactly one line, cut into fields of fixed width (nX, Iw, Fw.d).
#include <cstdint>
#include <span>

#include "format/free_form.h"
#include "format/layout.h"
#include "io/line_source.h"

namespace stationspec::format {

// The target of one Iw or Fw.d field.
struct ColumnItem {
    std::int32_t* integer = nullptr;  // exactly one is set
    float* real = nullptr;
};

// Reads the source's next line with a layout of nX, Iw and Fw.d entries (groups and
// repeat counts allowed), one item per data field. The line's rest after the last field
// is passed over unread; fields that reach past a line's first longest_line characters
// end the run with long_line_text, naming the line.
ReadOutcome read_columns(io::LineSource& source, const Layout& layout, std::span<const ColumnItem> items,
                         unsigned takes);

}  // namespace stationspec::format

#pragma once
// Writing a stepped stamp into the name of the next time-step file.
#include <array>
#include <cstdint>

#include "core/time_stamp.h"
#include "format/name_line.h"

namespace stationspec::input {

// Writes the eight digits of the stamp (leading zeros; "********" for nine or more digits)
// into the ten characters before the name's dot that stand before the two minute digits.
// The dot is the first one after the last "/" among positions 1 to 29 (position 30 when
// there is none). False, and the name unchanged, when the file's own name (after the last
// "/") has fewer than ten characters before that dot.
bool next_input_name(text::FixedName& input_name, core::TimeStamp new_stamp);

}  // namespace stationspec::input

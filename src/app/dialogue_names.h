#pragma once
// The dialogue's names: each answer is a field of 30 characters, and its rules are the
// field's. The stamp of the next time-step file goes before the field's dot, the table's
// and the series' names put "txt" and "dat" after the model spectrum name's dot, and the
// console shows a name as its whole field. Below the dialogue, names are paths.
#include <cstddef>
#include <optional>
#include <string>

#include "format/name_line.h"
#include "input/series_name.h"

namespace stationspec::app {

// Where the stamp goes in the first time-step file's field: the eight characters that end
// two before the dot, leaving the minute digits in place. The dot is the first one after
// the last "/" among positions 1 to 29, position 30 when there is none; none when the
// file's own name (after the last "/") has fewer than ten characters before it.
std::optional<std::size_t> stamp_place_of_field(const format::FixedName& field);

// The series named by the first time-step file's field: the stamp written into the field
// (eight digits with leading zeros, "********" for a stamp of nine digits), the file the
// field without its blanks.
input::SeriesName series_name_of_field(const format::FixedName& field);

// The name as the console shows it: the field's 30 characters, a shorter path padded to them.
std::string shown_name(const input::SeriesName& name);

// The file a field names: its text without the blanks around it.
std::string path_of_field(const format::FixedName& field);

// The dialogue's answers that are names, each its field.
struct DialogueNames {
    format::FixedName input = format::make_name("");  // the first time-step file
    format::FixedName eng = format::make_name("");
    format::FixedName txt = format::make_name("");
    format::FixedName dat = format::make_name("");
};

// The table and series names: "txt" and "dat" in place of the three characters after the
// first "." of the file part of the name (after the last "/"). A name that cannot give
// three distinct names inside the 30 characters ends the run with a message.
void derive_output_names(const format::FixedName& eng_name, format::FixedName& txt_name, format::FixedName& dat_name);

}  // namespace stationspec::app

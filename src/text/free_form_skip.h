#pragma once
// The free-form read of a run of reals whose values are not wanted yet: the rows of the
// station records that a scan passes over. Each value is checked as read_free_form checks
// it and the values are counted as it counts them (r*v repeats, nulls, the slash, values
// over several lines, the ignored rest of the last line), but none is converted. A
// malformed value, or the end of the source before the run is complete, ends the run with
// the message read_free_form gives, naming the same line.
#include <functional>
#include <string>

#include "text/line_source.h"
#include "text/row_check.h"

namespace stationspec::text {

// Skips one free-form read of count reals, starting on the next line of a file source (not
// the console, whose lines are taken one at a time). The text of the lines it uses is
// appended to text, up to where the read ended and then a line feed, so that
// read_free_form over TextLines gives the same values later. True when the read gives all
// count values; false when a null or a slash leaves one of them as it was.
// Blocks of rows are checked by the fastest kernel of the check of rows this processor runs.
bool skip_real_run(LineSource& source, int count, std::string& text);

// The same with the given kernel, or with none (nullptr): every value read exactly.
bool skip_real_run(LineSource& source, int count, std::string& text, RowCheckKernel check);

// Told of each skipped row of a record in turn: its index from 0, and whether it gave every
// value; the row's text is then in the text the skip was given.
using SkippedRowDone = std::function<void(int row, bool every_value)>;

// The rows of one record at once: rows skips of count reals each, as skip_real_run gives
// them one after another, text cleared before each row and row_done told after it.
void skip_real_rows(LineSource& source, int rows, int count, std::string& text, const SkippedRowDone& row_done);
void skip_real_rows(LineSource& source, int rows, int count, std::string& text, const SkippedRowDone& row_done,
                    RowCheckKernel check);

}  // namespace stationspec::text

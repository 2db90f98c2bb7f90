#pragma once
// The free-form read of a run of reals whose values are not wanted yet: the rows of the
// station records that a scan passes over. Each value is checked as read_free_form checks
// it and the values are counted as it counts them (r*v repeats, nulls, the slash, values
// over several lines, the ignored rest of the last line), but none is converted. A
// malformed value, or the end of the source before the run is complete, ends the run with
// the message read_free_form gives, naming the same line.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/line_source.h"
#include "scan/row_check.h"

namespace stationspec::scan {

// Skips one free-form read of count reals, starting on the next line of a file source (not
// the console, whose lines are taken one at a time). The text of the lines it uses is
// appended to text, up to where the read ended and then a line feed, so that
// read_free_form over TextLines gives the same values later. True when the read gives all
// count values; false when a null or a slash leaves one of them as it was.
// Blocks of rows are checked by the fastest kernel of the check of rows this processor runs.
bool skip_real_run(io::LineSource& source, int count, std::string& text);

// The same with the given kernel, or with none (nullptr): every value read exactly.
bool skip_real_run(io::LineSource& source, int count, std::string& text, RowCheckKernel check);

// A skipped row's text: the bytes of the lines its read used, up to where it ended (with
// no line feed after them), which read_free_form over TextLines reads to the same values.
// They stand in the source's buffer (in_buffer), and stay there until its next refill; the
// text of a row that reached over a refill is the skip's own, until its next row.
struct SkippedText {
    std::string_view text;
    bool in_buffer = false;
};

// The texts of a record's skipped rows, one for each row index, each where the skip left
// it: a view into the source's buffer, copied out only when the buffer is about to be
// refilled (or the source goes), or a copy of its own. Of rows replaced by the next
// record's row of the same index before that, as most are, no byte is ever copied.
class RowTexts final : private io::BufferViews {
public:
    RowTexts() = default;
    RowTexts(const RowTexts&) = delete;
    RowTexts& operator=(const RowTexts&) = delete;
    ~RowTexts();

    std::size_t size() const { return views_.size(); }
    // Room for rows texts; those there already stay.
    void resize(std::size_t rows);

    // The row's text; empty when it has none.
    std::string_view text(std::size_t row) const {
        return views_[row].data() != nullptr ? views_[row] : std::string_view(copies_[row]);
    }
    void clear(std::size_t row) {
        views_[row] = {};
        copies_[row].clear();
    }
    // Every row.
    void clear();
    // The text, as a copy of its own.
    void keep(std::size_t row, std::string_view text) {
        views_[row] = {};
        copies_[row].assign(text);
    }
    // The text, as a view into the buffer of the source watched (not empty).
    void view(std::size_t row, std::string_view text) { views_[row] = text; }
    // Views go into the buffer of source from now on; those into another source's are
    // copied out first.
    void watch(io::LineSource& source);

private:
    void keep_viewed_bytes() override;
    void source_gone() noexcept override { watched_ = nullptr; }

    std::vector<std::string_view> views_;  // a row's text in the buffer, or none (no data)
    std::vector<std::string> copies_;      // or its own copy
    io::LineSource* watched_ = nullptr;    // the source the views are into
};

// Told of a skipped row of a record that leaves some value as it was, or whose text
// reached over a refill of the buffer: its index from 0, whether it gave every value, and
// its text.
using SkippedRowDone = std::function<void(int row, bool every_value, SkippedText text)>;

// What the skip of a record's rows keeps from record to record: the text of a row that
// reaches over a refill of the buffer, and the ends of the rows the check takes at once.
struct RowSkipRoom {
    std::string spill;
    std::array<RowEnd, 32> ends{};
};

// The rows of one record at once: rows skips of count reals each, as skip_real_run gives
// them one after another. A row that gives every value and whose text stands in the buffer,
// as nearly every row does, becomes the view texts keeps for its index (texts then watches
// the source); row_done is told of any other row in its turn, its index in texts left as
// it was. texts has room for rows.
void skip_real_rows(io::LineSource& source, int rows, int count, RowSkipRoom& room, RowTexts& texts,
                    const SkippedRowDone& row_done);
void skip_real_rows(io::LineSource& source, int rows, int count, RowSkipRoom& room, RowTexts& texts,
                    const SkippedRowDone& row_done, RowCheckKernel check);

}  // namespace stationspec::scan

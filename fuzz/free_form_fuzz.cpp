// The free-form read, fed a whole input as a file: reads of a few integers and reals and
// of a run of reals, in turn, until the input ends.
//
// Besides the sanitizers' faults it checks what no sanitizer sees: every read that
// does not end at the end of the input takes at least one line; the same input with CR LF
// line ends reads exactly the same (same outcomes, values, line numbers, messages); and so
// does the input with blanks added at the end of every line, blanks being separators.
//
// It also holds the skipping read of a row (the station scan's) against the real one: on
// the same bytes, rows of several lengths, one after another, take the same lines and
// fail with the same message; the text a skip keeps reads back to the values the real
// read gave; and the skip says a row gave all its values exactly when it did. So does
// the skip with every kernel of the check of rows this processor runs, and with none, and
// the skip of a whole record's rows at once. Each kernel's check of rows, besides, finds on
// the bytes exactly what the portable kernel's finds.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "format/free_form.h"
#include "fuzz_support.h"
#include "io/line_source.h"
#include "scan/free_form_skip.h"
#include "scan/row_check.h"

namespace {

using namespace stationspec;

constexpr int run_length = 7;
constexpr std::size_t max_reads = 64;

fuzz::Trace read_all(std::FILE* stream) {
    fuzz::Trace trace;
    io::LineSource& source = fuzz::reused_source();
    io::open_stream_source(source, stream, input::spectrum_channel, "fuzzed.spc", false);
    for (std::size_t n = 0; n < max_reads; ++n) {
        // Items keep their value where a read gives none, so each read starts from known ones.
        std::int32_t first = 11111;
        std::int32_t second = -22222;
        float real = -0.5f;
        float run[run_length];
        for (float& value : run) value = 3.25f;

        // The shapes of the reads the system makes: two counts, two counts and a real,
        // four reals, a row, and a row of no values (which still takes a line).
        const format::FreeFormItem counts[] = {format::integer_item(first), format::integer_item(second)};
        const format::FreeFormItem mixed[] = {format::integer_item(first), format::integer_item(second),
                                              format::real_item(real)};
        const format::FreeFormItem reals[] = {format::real_item(real), format::real_run(run, 3)};
        const format::FreeFormItem row[] = {format::real_run(run, run_length)};
        const format::FreeFormItem empty_row[] = {format::real_run(run, 0)};
        const std::span<const format::FreeFormItem> shapes[] = {counts, mixed, reals, row, empty_row};
        const auto& items = shapes[n % std::size(shapes)];

        const long line_before = source.line_number();
        format::ReadOutcome outcome = format::ReadOutcome::read;
        // Every eighth read takes no outcome, so that the failure messages are made too.
        const bool takes_none = n % 8 == 7;
        try {
            outcome = format::read_free_form(
                source, items, takes_none ? format::takes_none : format::takes_end_of_file | format::takes_malformed);
        } catch (const core::RunFailure& failure) {
            trace.add_text(failure.what());
            break;
        }
        trace.add(outcome);
        trace.add(source.line_number());
        trace.add(first);
        trace.add(second);
        trace.add(real);
        trace.add(run);
        if (outcome == format::ReadOutcome::end_of_file) break;
        fuzz::check(source.line_number() > line_before, "a free-form read took no line");
    }
    io::close_source(source);
    return trace;
}

// A value no read can give: a NaN with a payload of its own, for the cells a row leaves.
constexpr std::uint32_t untouched_bits = 0x7fa1b2c3u;

float untouched() { return std::bit_cast<float>(untouched_bits); }

void compare_rows(const float* read, const float* read_back, int count) {
    fuzz::check(std::memcmp(read, read_back, sizeof(float) * std::size_t(std::max(count, 0))) == 0,
                "the text a skipped row kept reads back to other values");
}

// The input opened twice, for the exact read and for the skip, each through a source
// of its own; the streams close when it goes.
struct TwoReads {
    explicit TwoReads(const std::vector<std::uint8_t>& input)
        : real_stream(fuzz::open_bytes(input.data(), input.size())),
          skip_stream(fuzz::open_bytes(input.data(), input.size())) {
        if (real_stream == nullptr || skip_stream == nullptr) __builtin_trap();
        io::open_stream_source(real, real_stream, input::spectrum_channel, "fuzzed.spc", false);
        io::open_stream_source(skip, skip_stream, input::spectrum_channel, "fuzzed.spc", false);
    }
    TwoReads(const TwoReads&) = delete;
    TwoReads& operator=(const TwoReads&) = delete;
    ~TwoReads() {
        std::fclose(real_stream);
        std::fclose(skip_stream);
    }

    std::FILE* real_stream;
    std::FILE* skip_stream;
    io::LineSource& real = fuzz::reused_source(0);
    io::LineSource& skip = fuzz::reused_source(1);
};

void compare_skipping(const std::vector<std::uint8_t>& input, scan::RowCheckKernel check) {
    const TwoReads reads(input);
    io::LineSource& real = reads.real;
    io::LineSource& skip = reads.skip;

    constexpr int lengths[] = {7, 1, 35, 0, 3, 2, -1};
    constexpr int longest = 35;
    std::string kept;
    for (std::size_t n = 0; n < max_reads; ++n) {
        const int count = lengths[n % std::size(lengths)];
        float row[longest];
        std::fill(std::begin(row), std::end(row), untouched());
        std::string real_failure;
        std::string skip_failure;
        try {
            const format::FreeFormItem items[] = {format::real_run(row, count)};
            format::read_free_form(real, items, format::takes_none);
        } catch (const core::RunFailure& failure) {
            real_failure = failure.what();
        }
        bool complete = false;
        kept.clear();
        try {
            complete = scan::skip_real_run(skip, count, kept, check);
        } catch (const core::RunFailure& failure) {
            skip_failure = failure.what();
        }
        fuzz::check(real_failure == skip_failure, "a skipped row failed otherwise than the row read");
        if (!real_failure.empty()) break;
        fuzz::check(real.line_number() == skip.line_number(), "a skipped row took other lines than the row read");
        const bool all_given = std::none_of(row, row + std::max(count, 0),
                                            [](float v) { return std::bit_cast<std::uint32_t>(v) == untouched_bits; });
        fuzz::check(complete == all_given, "a skipped row misjudged whether the row gave all its values");

        float read_back[longest];
        std::fill(std::begin(read_back), std::end(read_back), untouched());
        format::TextLines lines{kept};
        const format::FreeFormItem items[] = {format::real_run(read_back, count)};
        format::read_free_form(lines, items);
        compare_rows(row, read_back, count);
    }
    io::close_source(real);
    io::close_source(skip);
}

// The rows of whole records skipped at once against the same rows read one by one.
void compare_record_skipping(const std::vector<std::uint8_t>& input, scan::RowCheckKernel check) {
    const TwoReads reads(input);
    io::LineSource& real = reads.real;
    io::LineSource& skip = reads.skip;

    constexpr int count = run_length;
    constexpr int rows = 4;
    // The real read of the next row; its failure's message, if it fails.
    const auto read_row = [&](float* row) {
        std::fill(row, row + count, untouched());
        try {
            const format::FreeFormItem items[] = {format::real_run(row, count)};
            format::read_free_form(real, items, format::takes_none);
        } catch (const core::RunFailure& failure) {
            return std::string(failure.what());
        }
        return std::string();
    };
    scan::RowSkipRoom room;
    scan::RowTexts texts;
    texts.resize(rows);
    int told[rows];  // whether a row told of gave every value; -1: not told
    float told_rows[rows][count];
    const auto convert = [](std::string_view kept, float* read_back) {
        std::fill(read_back, read_back + count, untouched());
        format::TextLines lines{kept};
        const format::FreeFormItem items[] = {format::real_run(read_back, count)};
        format::read_free_form(lines, items);
    };
    std::size_t n = 0;
    // The record's rows the skip took, in their order, against the rows read one by one.
    const auto compare_taken = [&](bool record_done) {
        for (int r = 0; r < rows; ++r) {
            if (told[r] < 0 && texts.text(std::size_t(r)).empty()) break;
            float row[count];
            fuzz::check(read_row(row).empty(), "a skipped record's row was given where the row read failed");
            const bool all_given = std::none_of(
                row, row + count, [](float v) { return std::bit_cast<std::uint32_t>(v) == untouched_bits; });
            fuzz::check((told[r] < 0 || told[r] == 1) == all_given,
                        "a skipped record misjudged whether a row gave all its values");
            float kept_row[count];
            if (told[r] < 0) convert(texts.text(std::size_t(r)), kept_row);
            compare_rows(row, told[r] < 0 ? kept_row : told_rows[r], count);
            ++n;
        }
        if (record_done) {
            fuzz::check(real.line_number() == skip.line_number(),
                        "a skipped record took other lines than the rows read");
        }
    };
    std::string skip_failure;
    try {
        while (n < max_reads) {
            texts.clear();
            std::fill(std::begin(told), std::end(told), -1);
            scan::skip_real_rows(
                skip, rows, count, room, texts,
                [&](int r, bool complete, scan::SkippedText kept) {
                    fuzz::check(!complete || !kept.in_buffer, "a skipped row a view keeps was told of");
                    if (kept.in_buffer) {
                        fuzz::check(kept.text.data() >= skip.data() &&
                                        kept.text.data() + kept.text.size() <= skip.data() + skip.unread_begin(),
                                    "a skipped row's text said to be in the buffer is not among its read bytes");
                    }
                    told[r] = complete;
                    convert(kept.text, told_rows[r]);
                },
                check);
            compare_taken(true);
        }
    } catch (const core::RunFailure& failure) {
        skip_failure = failure.what();
        compare_taken(false);
    }
    if (!skip_failure.empty()) {
        float row[count];
        fuzz::check(read_row(row) == skip_failure, "a skipped record failed otherwise than the rows read");
    }
    io::close_source(real);
    io::close_source(skip);
}

// Every kernel's check of rows on the input's bytes as they lie in a read buffer (a line
// feed after them), against the portable kernel's, field by field: for several starts
// (each line's and each value's), runs of several lengths and records of several rows.
void compare_kernels(const std::vector<std::uint8_t>& input) {
    const auto variants = scan::row_check_variants();
    if (variants.size() < 2) return;
    std::vector<unsigned char> buffer(input.begin(), input.end());
    buffer.push_back('\n');
    const unsigned char* const last = buffer.data() + buffer.size() - 1;
    constexpr int most_rows = 3;
    scan::RowEnd expected_ends[most_rows + 1];
    scan::RowEnd ends[most_rows + 1];
    const scan::RowCheckKernel portable = variants.back().check;
    std::size_t starts = 0;
    for (std::size_t at = 0; at < input.size() && starts < 24; ++at) {
        const unsigned char before = at == 0 ? '\n' : buffer[at - 1];
        if (at != 0 && before != '\n' && before != ' ' && before != ',') continue;
        ++starts;
        const unsigned char* const first = buffer.data() + at;
        const long long wanted = 1 + static_cast<long long>((at * 7 + input.size()) % 40);
        const long long per_row = 1 + static_cast<long long>((at * 3) % 12);
        const int more_rows = int(at % (most_rows + 1));
        const bool after_value = before == ' ' && at % 2 == 0;
        const scan::RowCheck expected = portable(first, last, wanted, after_value, per_row, more_rows, expected_ends);
        for (std::size_t k = 0; k + 1 < variants.size(); ++k) {
            const scan::RowCheck got = variants[k].check(first, last, wanted, after_value, per_row, more_rows, ends);
            fuzz::check(got.resume == expected.resume && got.values == expected.values && got.lines == expected.lines &&
                            got.every_value == expected.every_value && got.after_value == expected.after_value &&
                            got.finished == expected.finished && got.rows == expected.rows &&
                            got.undecided_until == expected.undecided_until,
                        "a kernel's check of rows found otherwise than the portable one's");
            for (int r = 0; r < got.rows; ++r) {
                fuzz::check(ends[r].end == expected_ends[r].end && ends[r].next_line == expected_ends[r].next_line &&
                                ends[r].lines == expected_ends[r].lines &&
                                ends[r].every_value == expected_ends[r].every_value,
                            "a kernel's check of rows ended a row otherwise than the portable one's");
            }
        }
    }
}

fuzz::Trace read_bytes(const std::vector<std::uint8_t>& input) {
    std::FILE* stream = fuzz::open_bytes(input.data(), input.size());
    if (stream == nullptr) __builtin_trap();
    fuzz::Trace trace = read_all(stream);
    std::fclose(stream);
    return trace;
}

}  // namespace

STATIONSPEC_FUZZ_TARGET(free_form) {
    const std::vector<std::uint8_t> input = fuzz::placed_for_reading(data, size);
    const fuzz::Trace plain = read_bytes(input);
    fuzz::check(read_bytes(fuzz::with_crlf(input)).bytes == plain.bytes, "CR LF line ends read differently");
    fuzz::check(read_bytes(fuzz::with_trailing_blanks(input)).bytes == plain.bytes,
                "blanks at the ends of the lines read differently");
    for (const scan::RowCheckVariant& variant : scan::row_check_variants()) {
        compare_skipping(input, variant.check);
        compare_record_skipping(input, variant.check);
    }
    compare_skipping(input, nullptr);
    compare_record_skipping(input, nullptr);
    compare_kernels(input);
    compare_kernels(fuzz::with_crlf(input));
    return 0;
}

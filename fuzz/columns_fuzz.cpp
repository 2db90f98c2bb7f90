// The column read of a record header line ("2X,I8,2I5,3F7.0"), line after line until the
// input ends.
//
// Besides the sanitizers' faults it checks what no sanitizer sees: each read takes exactly
// one line; the same input with CR LF line ends reads exactly the same; and so does the
// input with blanks added at the end of every line, since a short line reads as if filled
// with blanks and blanks in a numeric field are ignored.
#include <vector>

#include "core/failure.h"
#include "format/columns.h"
#include "format/layout.h"
#include "fuzz_support.h"
#include "io/line_source.h"

namespace {

using namespace stationspec;

constexpr format::Layout record_header = format::parse_layout("2X,I8,2I5,3F7.0");
constexpr int max_reads = 256;

fuzz::Trace read_all(const std::vector<std::uint8_t>& input) {
    std::FILE* stream = fuzz::open_bytes(input.data(), input.size());
    if (stream == nullptr) __builtin_trap();
    fuzz::Trace trace;
    io::LineSource& source = fuzz::reused_source();
    io::open_stream_source(source, stream, input::spectrum_channel, "fuzzed.spc", false);
    for (int n = 0; n < max_reads; ++n) {
        std::int32_t stamp = 11111;
        std::int32_t station_i = -2;
        std::int32_t station_j = -3;
        float aux = -0.5f;
        float wind = -0.25f;
        float direction = -0.125f;
        const format::ColumnItem items[] = {{&stamp, nullptr}, {&station_i, nullptr}, {&station_j, nullptr},
                                            {nullptr, &aux},   {nullptr, &wind},      {nullptr, &direction}};
        const long line_before = source.line_number();
        // Every eighth read takes no outcome, so that the failure messages are made too.
        const bool takes_none = n % 8 == 7;
        format::ReadOutcome outcome = format::ReadOutcome::read;
        try {
            outcome = format::read_columns(
                source, record_header, items,
                takes_none ? format::takes_none : format::takes_end_of_file | format::takes_malformed);
        } catch (const core::RunFailure& failure) {
            trace.add_text(failure.what());
            break;
        }
        trace.add(outcome);
        trace.add(source.line_number());
        if (outcome == format::ReadOutcome::end_of_file) {
            fuzz::check(source.line_number() == line_before, "a column read at the end of the input took a line");
            break;
        }
        fuzz::check(source.line_number() == line_before + 1, "a column read took other than one line");
        if (outcome == format::ReadOutcome::read) {
            trace.add(stamp);
            trace.add(station_i);
            trace.add(station_j);
            trace.add(aux);
            trace.add(wind);
            trace.add(direction);
        }
    }
    io::close_source(source);
    std::fclose(stream);
    return trace;
}

}  // namespace

STATIONSPEC_FUZZ_TARGET(columns) {
    const std::vector<std::uint8_t> input = fuzz::placed_for_reading(data, size);
    const fuzz::Trace plain = read_all(input);
    fuzz::check(read_all(fuzz::with_crlf(input)).bytes == plain.bytes, "CR LF line ends read differently");
    fuzz::check(read_all(fuzz::with_trailing_blanks(input)).bytes == plain.bytes,
                "blanks at the ends of the lines read differently");
    return 0;
}

// The spectrum file reader: the file header, then records and the station test until no
// record is left or a read fails; then, unless a read failed, the same bytes once more as
// the next time-step file, read into the same header, matrix and line buffer, as the run
// does.
//
// Two readers go through the bytes side by side: the plain read_record, which converts
// every row, and the station scan's read_record, which leaves the rows of other stations
// as text until they are needed. They must take the same lines and give the same records
// and failures, and their matrices must be equal at every record of the station (1, 1)
// and once the waiting rows are applied at the end. Besides, the same file with CR LF
// line ends, and with blanks at the end of every line, must read exactly the same.
//
// Bytes that start as a compressed file does (gzip, zstd or a skippable frame, xz, bzip2)
// are decoded instead, from a file in memory: decoding ahead and decoding in step must
// give the same text and the same failure, and the text, when whole, is then read as above.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/executor.h"
#include "core/failure.h"
#include "fuzz_support.h"
#include "input/spectrum_file.h"
#include "io/decompress.h"
#include "io/line_source.h"

namespace {

using namespace stationspec;

constexpr int max_records = 4096;
constexpr std::int32_t target_i = 1;
constexpr std::int32_t target_j = 1;

// The cells a record filled, folded into one number (FNV-1a over their bytes); only the
// usual 50 by 400 corner, so that a vast declared matrix costs no more than a usual one.
std::uint64_t fold_cells(const core::EnergyMatrix& matrix, int nf, int nd) {
    std::uint64_t hash = 14695981039346656037ull;
    const std::size_t row_bytes = std::size_t(std::clamp(nd, 0, 400)) * sizeof(float);
    for (int i = 1; i <= std::min(nf, 50); ++i) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(matrix.row(i));
        for (std::size_t b = 0; b < row_bytes; ++b) {
            hash = (hash ^ bytes[b]) * 1099511628211ull;
        }
    }
    return hash;
}

bool same_matrix(const core::EnergyMatrix& a, const core::EnergyMatrix& b) {
    return a.row_capacity == b.row_capacity && a.column_capacity == b.column_capacity &&
           a.cells.size() == b.cells.size() &&
           std::equal(a.cells.begin(), a.cells.end(), b.cells.begin(), [](float x, float y) {
               return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
           });
}

bool same_record(const core::RecordHeader& a, const core::RecordHeader& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Reader {
    explicit Reader(io::LineSource& line_source) : source(line_source) {}
    io::LineSource& source;
    core::SpectrumFileHeader header;
    core::RecordHeader record;
    core::EnergyMatrix matrix;
    input::SkippedRows skipped;
    std::string failure;  // the message of the read that ended the file, if one did
};

// What one step of a reader gave: its result, or the message it failed with.
template <typename Step>
auto attempt(Reader& reader, Step step) -> decltype(step()) {
    try {
        return step();
    } catch (const core::RunFailure& failure) {
        reader.failure = failure.what();
        return {};
    }
}

void read_file(Reader& plain, Reader& scan, const std::vector<std::uint8_t>& input, fuzz::Trace& trace) {
    std::FILE* plain_stream = fuzz::open_bytes(input.data(), input.size());
    std::FILE* scan_stream = fuzz::open_bytes(input.data(), input.size());
    if (plain_stream == nullptr || scan_stream == nullptr) __builtin_trap();
    io::open_stream_source(plain.source, plain_stream, input::spectrum_channel, "sjcspc199801010000.spc", false);
    io::open_stream_source(scan.source, scan_stream, input::spectrum_channel, "sjcspc199801010000.spc", false);
    plain.failure.clear();
    scan.failure.clear();

    const auto plain_header = attempt(plain, [&] { return input::read_file_header(plain.source, plain.header); });
    const auto scan_header = attempt(scan, [&] { return input::read_file_header(scan.source, scan.header); });
    trace.add(plain_header);
    if (plain.failure.empty() && plain_header == input::HeaderResult::read) {
        trace.add(plain.header.nf);
        trace.add(plain.header.nd);
        trace.add(plain.header.reference_angle);
        const int listed = std::clamp(plain.header.nf, 0, 50);
        fuzz::check(plain.header.frequencies.size() >= std::size_t(listed), "fewer frequencies than nf");
        for (int i = 0; i < listed; ++i) trace.add(plain.header.frequencies[std::size_t(i)]);

        for (int n = 0; n < max_records; ++n) {
            const long line_before = plain.source.line_number();
            const auto plain_result = attempt(
                plain, [&] { return input::read_record(plain.source, plain.header, plain.record, plain.matrix); });
            const auto scan_result = attempt(scan, [&] {
                return input::read_record(scan.source, scan.header, scan.record, scan.matrix, scan.skipped, target_i,
                                          target_j);
            });
            fuzz::check(plain.failure == scan.failure, "the station scan failed otherwise than the plain read");
            if (!plain.failure.empty()) break;
            fuzz::check(plain_result == scan_result && same_record(plain.record, scan.record) &&
                            plain.source.line_number() == scan.source.line_number(),
                        "the station scan read another record than the plain read");
            trace.add(plain_result);
            if (plain_result == input::RecordResult::no_record) break;
            // A record takes its header line and at least one line for each row.
            fuzz::check(plain.source.line_number() >= line_before + 1 + std::max(plain.header.nf, 0),
                        "a record took fewer lines than its header line and nf rows");
            fuzz::check(plain.matrix.row_capacity >= plain.header.nf && plain.matrix.column_capacity >= plain.header.nd,
                        "the matrix has no room for nf by nd");
            trace.add(plain.record);
            const bool target = input::is_target_station(plain.record, target_i, target_j);
            trace.add(target);
            trace.add(fold_cells(plain.matrix, plain.header.nf, plain.header.nd));
            if (target)
                fuzz::check(same_matrix(plain.matrix, scan.matrix), "the station scan's matrix differs at a match");
        }
    } else {
        fuzz::check(plain.failure == scan.failure && plain_header == scan_header, "two header reads differ");
    }
    trace.add_text(plain.failure);
    io::close_source(plain.source);
    io::close_source(scan.source);
    std::fclose(plain_stream);
    std::fclose(scan_stream);
}

fuzz::Trace read_twice(const std::vector<std::uint8_t>& input) {
    fuzz::Trace trace;
    Reader plain{fuzz::reused_source(0)};
    Reader scan{fuzz::reused_source(1)};
    // A failed read ends the run, so a file that fails is not read again: the values a
    // failing row left in the matrix are never used.
    for (int pass = 0; pass < 2 && plain.failure.empty(); ++pass) read_file(plain, scan, input, trace);
    if (plain.failure.empty()) {
        input::apply_skipped_rows(scan.skipped, scan.matrix);
        fuzz::check(same_matrix(plain.matrix, scan.matrix),
                    "the station scan's matrix differs once its rows are applied");
    }
    return trace;
}

// The decoded text kept of an input: enough for many records, little for a bomb.
constexpr std::size_t most_decoded = 1 << 20;

struct Decoded {
    std::string text;
    std::string failure;
    io::StoredFormat format = io::StoredFormat::plain;
};

Decoded decode(const std::string& path, io::Decoding decoding, std::size_t capacity) {
    Decoded decoded;
    try {
        io::CompressedReader reader(path, decoding);
        decoded.format = reader.format();
        if (decoded.format == io::StoredFormat::plain) return decoded;
        std::vector<char> block(capacity);
        while (decoded.text.size() < most_decoded) {
            const std::size_t got = reader.read(block.data(), std::min(capacity, most_decoded - decoded.text.size()));
            if (got == 0) break;
            decoded.text.append(block.data(), got);
        }
    } catch (const io::ReadFailure& failure) {
        decoded.failure = failure.what();
    }
    return decoded;
}

}  // namespace

STATIONSPEC_FUZZ_TARGET(spectrum_file) {
    static const fuzz::MemoryFile memory_file("spectrum");
    const std::string path = memory_file.hold(data, size);
    const Decoded in_step = decode(path, io::Decoding::in_step(), 4096);
    if (in_step.format != io::StoredFormat::plain) {
        // Two jobs: the decoding has the executor's one thread.
        static core::Executor executor(2);
        const Decoded ahead = decode(path, io::Decoding::ahead(executor), 1000);
        fuzz::check(ahead.text == in_step.text && ahead.failure == in_step.failure,
                    "decoding ahead gave another text or failure than decoding in step");
        if (!in_step.failure.empty() || in_step.text.size() >= most_decoded) return 0;
        const std::vector<std::uint8_t> text(in_step.text.begin(), in_step.text.end());
        const fuzz::Trace plain = read_twice(text);
        fuzz::check(read_twice(fuzz::with_crlf(text)).bytes == plain.bytes, "CR LF line ends read differently");
        return 0;
    }
    const std::vector<std::uint8_t> input = fuzz::placed_for_reading(data, size);
    if (fuzz::skip_known() && fuzz::declares_vast_spectrum(input.data(), input.size())) return 0;
    const fuzz::Trace plain = read_twice(input);
    fuzz::check(read_twice(fuzz::with_crlf(input)).bytes == plain.bytes, "CR LF line ends read differently");
    fuzz::check(read_twice(fuzz::with_trailing_blanks(input)).bytes == plain.bytes,
                "blanks at the ends of the lines read differently");
    return 0;
}

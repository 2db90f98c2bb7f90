/*
 * Prints one tab-separated row per record of a time-step file. The reader calls back once for each
 * record, the callback formats a row into ListBuffer, and the buffer passes text to the stream in
 * blocks of about 64 KiB. The header waits in that same buffer, so a file refused before its first
 * record puts nothing on the stream. The record count decides how a read failure is reported: as
 * the wrong kind of file, or as a break after rows that are written first.
 */
#include "app/station_list.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "core/failure.h"
#include "core/time_stamp.h"
#include "input/record_list.h"
#include "io/line_source.h"
#include "output/file_identity.h"

namespace stationspec::app {

namespace {

// The listing's text, handed to the stream in large pieces.
class ListBuffer {
public:
    // The extra 256 bytes take the row that carries the text past capacity, since fullness is
    // tested only at a line's end.
    explicit ListBuffer(std::FILE* out) : out_(out) { text_.reserve(capacity + 256); }

    void put(std::string_view piece) { text_.append(piece); }
    void put(std::int32_t value) { put_number(value); }
    void put(float value) { put_number(value); }
    void end_line() {
        text_.push_back('\n');
        if (text_.size() >= capacity) flush();
    }

    void flush() {
        if (!text_.empty() && std::fwrite(text_.data(), 1, text_.size(), out_) != text_.size()) fail_writing();
        text_.clear();
        // Pushing out stdio's own buffer here lets a write error, such as a full disk, surface
        // while it can still be reported.
        if (std::fflush(out_) != 0) fail_writing();
    }

private:
    static constexpr std::size_t capacity = 1 << 16;

    void put_number(auto value) {
        // Room enough for the longest int32 (11 characters) and for the shortest round-trip form
        // of a float.
        char digits[32];
        const auto written = std::to_chars(digits, digits + sizeof digits, value);
        text_.append(digits, written.ptr);
    }

    [[noreturn]] static void fail_writing() {
        core::fail(core::FailureKind::write_error,
                   std::string("cannot write the list of stations to standard output: ") + std::strerror(errno));
    }

    std::FILE* out_;
    std::string text_;
};

// The wind speed as the file writes it: the no-wind rule read a 1.0 as no wind.
float written_wind(const core::RecordHeader& record) {
    // Both numbers must match: 0 with a series wind of 999 prints 1, while 0 with another series
    // wind stays 0.
    return record.wind_speed == 0.0f && record.series_wind == 999.0f ? 1.0f : record.wind_speed;
}

}  // namespace

int list_stations(const std::string& path, std::FILE* out, io::GzipInflate gzip) {
    io::LineSource source;
    io::set_decoding(source, io::Decoding::in_step(gzip));
    if (!io::open_file_source(source, path, input::spectrum_channel)) {
        core::fail(core::FailureKind::cannot_open,
                   "cannot open the time-step file \"" + path + "\": " + output::open_failure_reason(path));
    }
    ListBuffer buffer(out);
    buffer.put(station_list_header);
    buffer.end_line();
    std::size_t records = 0;
    // A file that fails before its first record is no time-step file at all (a table, a
    // log, the wrong file of a folder): said so, and nothing listed.
    const auto not_a_time_step_file = [&](const std::string& why) {
        core::fail(core::FailureKind::malformed_value, "--list: \"" + path + "\" is not a time-step file: " + why);
    };
    try {
        input::list_records(source, [&](const input::ListedRecord& listed) {
            // Counted before the row is formatted, so a write failure during a row is not taken
            // for a file without records.
            ++records;
            const core::RecordHeader& record = listed.record;
            const std::array<char, 8> stamp = core::stamp_digits(record.stamp);
            buffer.put(record.ni);
            buffer.put("\t");
            buffer.put(record.nj);
            buffer.put("\t");
            buffer.put(std::string_view(stamp.data(), stamp.size()));
            buffer.put("\t");
            buffer.put(record.aux_value);
            buffer.put("\t");
            buffer.put(written_wind(record));
            buffer.put("\t");
            buffer.put(record.wind_direction);
            buffer.put("\t");
            buffer.put(listed.nf);
            buffer.put("\t");
            buffer.put(listed.nd);
            buffer.end_line();
        });
    } catch (const core::RunFailure& failure) {
        // Throws a new failure in place of the caught one, and the buffered header is dropped with
        // it.
        if (records == 0) not_a_time_step_file(failure.what());
        buffer.flush();
        throw;
    }
    if (records == 0) not_a_time_step_file("it holds no record");
    buffer.flush();
    io::close_source(source);
    return 0;
}

}  // namespace stationspec::app

// The whole run on a fuzzed spectrum file: the bytes become the first time-step file in a
// scratch directory of their own, and a fixed dialogue names it, asks for a rotated half
// plane and a boundary depth other than the station's, so that every matched record goes
// through the rotation, the depth transform, the parameters and all three writers.
//
// Whatever the end, the output files are there all three or not at all, each holds whole
// lines ending in CR LF, and no file of the run is still open when run_conversion is
// back (such a file is closed here, and is a fault unless known findings are skipped).
//
// The file's stamp digits are letters, which no stepped stamp writes back. When the input
// holds a form feed, the bytes after it become the second time-step file, under the name
// that the first file's station record steps to, so that a later file's header and scan
// are reached too; otherwise the next file named is missing. A failed read or write ends
// the run with a RunFailure, which is an outcome, not a fault; anything else escapes.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/dialogue_names.h"
#include "app/driver.h"
#include "core/failure.h"
#include "format/name_line.h"
#include "fuzz_support.h"
#include "input/series_name.h"
#include "input/spectrum_file.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view spectrum_name = "sjcspc19yymmddhh00.spc";
constexpr int step_hours = 6;
constexpr std::int32_t station_i = 1;
constexpr std::int32_t station_j = 1;

// Station (1, 1) (station_i, station_j), depth 10 m, boundary 20 m, revised azimuth 200 (rotated unless the
// file's reference angle is 290).
constexpr std::string_view dialogue =
    "sjcspc19yymmddhh00.spc\n"
    "0\n"
    "99999999\n"
    "6\n"  // step_hours
    "out.eng\n"
    "1 1\n"
    "10\n"
    "20\n"
    "200\n";

// A fresh directory under the temporary directory, the working directory while the run
// lasts; it and everything the run wrote in it go when the run ends.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (fs::temp_directory_path() / "stationspec-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        // Descriptors name their files by the directory's resolved path.
        path_ = fs::canonical(pattern);
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        fs::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // The descriptors of this process that are open on a file in the directory.
    std::vector<int> open_descriptors() const {
        std::vector<int> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
            const fs::path target = fs::read_symlink(entry.path(), error);
            if (error) continue;
            const auto [inside, rest] = std::mismatch(path_.begin(), path_.end(), target.begin(), target.end());
            if (inside == path_.end()) found.push_back(std::stoi(entry.path().filename().string()));
        }
        return found;
    }

private:
    fs::path path_;
    fs::path previous_;
};

void write_file(std::string_view name, std::string_view bytes) {
    std::FILE* file = std::fopen(std::string(name).c_str(), "wb");
    if (file == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    if (std::fclose(file) != 0) std::abort();
}

// The name of the file that follows the one holding these bytes (named `name`): its
// first record of the station, stepped; empty when the file has no such record.
std::string next_file_name(std::string_view bytes, std::string_view name) {
    std::FILE* stream =
        stationspec::fuzz::open_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (stream == nullptr) std::abort();
    namespace input = stationspec::input;
    namespace core = stationspec::core;
    namespace io = stationspec::io;
    namespace format = stationspec::format;
    io::LineSource& source = stationspec::fuzz::reused_source();
    io::open_stream_source(source, stream, input::spectrum_channel, name, false);
    std::string next;
    try {
        core::SpectrumFileHeader header;
        core::RecordHeader record;
        core::EnergyMatrix matrix;
        if (input::read_file_header(source, header) == input::HeaderResult::read) {
            for (int n = 0; n < 4096; ++n) {
                if (input::read_record(source, header, record, matrix) == input::RecordResult::no_record) break;
                if (!input::is_target_station(record, station_i, station_j)) continue;
                input::SeriesName named = stationspec::app::series_name_of_field(format::make_name(name));
                if (named.advance(core::advance_stamp(core::split_stamp(record.stamp), step_hours))) {
                    next = named.file();
                }
                break;
            }
        }
    } catch (const core::RunFailure&) {
    }
    io::close_source(source);
    std::fclose(stream);
    return next;
}

// True when the file is empty or every line feed in it closes a CR LF that ends the file
// or is followed by more lines.
bool holds_whole_lines(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    int previous = '\n';
    bool after_carriage_return = false;
    bool whole = true;
    for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
        if (c == '\n' && !after_carriage_return) whole = false;
        after_carriage_return = c == '\r';
        previous = c;
    }
    std::fclose(file);
    return whole && previous == '\n';
}

void check_outputs() {
    int present = 0;
    for (const char* name : {"out.eng", "out.txt", "out.dat"}) {
        if (!fs::exists(name)) continue;
        ++present;
        stationspec::fuzz::check(holds_whole_lines(name), "an output file ends inside a line or has a bare LF");
    }
    stationspec::fuzz::check(present == 0 || present == 3, "some output files were created, not all three");
}

}  // namespace

STATIONSPEC_FUZZ_TARGET(run) {
    const std::vector<std::uint8_t> placed = stationspec::fuzz::placed_for_reading(data, size);
    if (stationspec::fuzz::skip_known() && stationspec::fuzz::declares_vast_spectrum(placed.data(), placed.size())) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(placed.data()), placed.size());
    const std::size_t form_feed = bytes.find('\f');
    const std::string_view first = bytes.substr(0, form_feed);
    std::string second_name;
    if (form_feed != std::string_view::npos) {
        second_name = next_file_name(first, spectrum_name);
        // A second file whose station record names that file again would be read 999999
        // times over, as the run is meant to; such an input only wastes the fuzzer's time.
        if (second_name.empty() || next_file_name(bytes.substr(form_feed + 1), second_name) == second_name) {
            second_name.clear();
        }
    }

    ScratchDirectory scratch;
    write_file(spectrum_name, first);
    if (!second_name.empty()) write_file(second_name, bytes.substr(form_feed + 1));
    std::FILE* answers =
        stationspec::fuzz::open_bytes(reinterpret_cast<const std::uint8_t*>(dialogue.data()), dialogue.size());
    std::FILE* console = std::fopen("/dev/null", "w");
    if (answers == nullptr || console == nullptr) std::abort();
    try {
        stationspec::app::run_conversion(answers, console);
    } catch (const stationspec::core::RunFailure&) {
    }
    std::fclose(answers);
    std::fclose(console);
    const std::vector<int> left_open = scratch.open_descriptors();
    for (int descriptor : left_open) close(descriptor);
    check_outputs();
    stationspec::fuzz::check(left_open.empty() || stationspec::fuzz::skip_known(),
                             "run_conversion left a file of the run open");
    return 0;
}

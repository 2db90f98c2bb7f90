/*
 * Turns NetCDF spectrum series into text files, one for each time step, and keeps figures about
 * them for the caller. dump_legacy opens the series in turn, reads their spectra in blocks,
 * converts each step to the half plane, counts it in DumpSummary and hands its text to DumpFiles.
 * DumpFiles holds the files staged until commit, which comes after the last step of the last
 * series, so an exception before that makes its destructor discard them all. The station list is a
 * separate text that the dump itself does not write.
 */
#include "netcdf/legacy_dump.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>

#include "core/quoted.h"

namespace stationspec::netcdf {

namespace {

// The shortest decimal that reads back as the very float.
void append_value(std::string& text, float value) {
    char digits[32];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    // On an error nothing is appended.
    text.append(digits, error == std::errc() ? end : digits);
}

std::string fixed(double value, int decimals) {
    // A value that is not finite leaves its column empty instead of printing nan or inf.
    if (!std::isfinite(value)) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

DumpFiles::DumpFiles(Refusal refuse) : refuse_(std::move(refuse)) {}

// After commit the list is empty, so this discards files only when the dump was abandoned.
DumpFiles::~DumpFiles() {
    for (const std::unique_ptr<io::StagedFile>& file : files_) file->discard();
}

// The refusal is asked before anything is created, and the file joins files_ only once its whole
// text has been taken.
void DumpFiles::write(const std::string& path, const std::string& text) {
    if (refuse_) {
        if (std::optional<core::Failure> refusal = refuse_(path)) {
            throw Failure(std::move(*refusal));
        }
    }
    auto file = std::make_unique<io::StagedFile>();
    io::StagedFile::Outcome outcome = file->create(path, nullptr);
    // Holds outcome by reference, so it reports whichever call set it last. It always throws; a
    // refusal is tested first because it brings its own words instead of an error number.
    const auto fail_on = [&](const std::string& what) {
        if (!outcome.refusal.empty()) {
            throw Failure(core::Failure{core::FailureKind::refused_alias, path, 0,
                                        "the dump's file " + core::in_quotes(path) + " " + outcome.refusal});
        }
        const std::string on = outcome.file.empty() ? path : outcome.file;
        throw Failure(core::Failure{core::FailureKind::write_error, path, 0,
                                    what + " " + core::in_quotes(on) + ": " + std::strerror(outcome.error)});
    };
    if (!outcome.ok()) fail_on("cannot create");
    if (file->append(text, outcome) != text.size() || !outcome.ok()) {
        // The file is not in files_ yet, so the destructor would not discard it.
        file->discard();
        fail_on("cannot write");
    }
    files_.push_back(std::move(file));
}

// Goes on after a failure, so the remaining files are still put in place, and throws the first
// failure at the end. A failed commit can therefore leave part of the dump behind.
void DumpFiles::commit() {
    std::optional<Failure> first;
    for (const std::unique_ptr<io::StagedFile>& file : files_) {
        const io::StagedFile::Outcome outcome = file->commit();
        if (!outcome.ok() && !first) {
            const std::string& name = outcome.file.empty() ? file->staged_path() : outcome.file;
            first.emplace(core::Failure{
                core::FailureKind::write_error, name, 0,
                "cannot put the dump's file " + core::in_quotes(name) + " in place: " + std::strerror(outcome.error)});
        }
    }
    files_.clear();
    if (first) throw *first;
}

// Expects the two lowest_kept lists to have been sized for the stations already, as dump_legacy
// does from the first file.
void DumpSummary::count(const StepScan& step) {
    for (std::size_t k = 0; k < step.scan.stations.size(); ++k) {
        const core::RecordHeader& record = step.scan.stations[k].record;
        // legacy_step_text writes 1.00 for a record without wind, so a true wind of 1 reads as the
        // same number in the dump.
        if (record.wind_speed == 1.0f && record.series_wind == 1.0f) ++winds_of_one;
        fills += step.fills[k];
        // The strict comparison keeps the earliest of equal lows: shares of 0.9, 0.7 and 0.7 keep
        // the second's stamp. Since the lists start at 1.0 and 0, a station that never falls below
        // 1 keeps the stamp 0.
        if (step.kept_share[k] < lowest_kept_share[k]) {
            lowest_kept_share[k] = step.kept_share[k];
            lowest_kept_at[k] = record.stamp;
        }
    }
}

std::string station_list_text(const SpectrumSeries& series) { return station_list_text(series.stations()); }

std::string station_list_text(std::span<const Station> stations) {
    std::string text = "index\tname\tlongitude\tlatitude\tdepth\n";
    for (const Station& station : stations) {
        std::string name = station.name;
        // A tab or line break inside a name would shift the columns or split the row.
        for (char& c : name) {
            if (c == '\t' || c == '\n') c = ' ';
        }
        text += std::to_string(station.index) + "\t" + name + "\t" + fixed(station.longitude, 4) + "\t" +
                fixed(station.latitude, 4) + "\t" + fixed(double(station.depth), 2) + "\n";
    }
    return text;
}

std::string legacy_step_text(const StepScan& step) {
    const input::HeaderOverlay& header = step.scan.header;
    std::string text = std::to_string(header.nf) + " " + std::to_string(header.nd) + "\n";
    // Line 2 and all of line 3 but the reference angle are not read for their values.
    text += std::to_string(step.scan.stations.size()) + " 1 0.\n";
    text += "0. 0. ";
    append_value(text, header.reference_angle);
    text += " 5.\n";
    for (std::size_t i = 0; i < header.frequencies.size(); ++i) {
        append_value(text, header.frequencies[i]);
        // Ten frequencies to a line, the last line ended whatever its length: 25 give lines of 10,
        // 10 and 5, and 20 give no empty third line.
        text += (i + 1) % 10 == 0 || i + 1 == header.frequencies.size() ? "\n" : " ";
    }
    for (const input::StationScan& station : step.scan.stations) {
        const core::RecordHeader& record = station.record;
        // Both values together mark a missing wind; a calm of 0 with another series_wind is
        // written as it is.
        const bool no_wind = record.series_wind == 999.0f && record.wind_speed == 0.0f;
        char line[128];
        std::snprintf(line, sizeof line, "  %8d%5d%5d%7s%7s%7s\n", int(record.stamp), int(record.ni), int(record.nj),
                      seven_column_text(record.aux_value).c_str(),
                      no_wind ? "1.00" : seven_column_text(record.wind_speed).c_str(),
                      seven_column_text(record.wind_direction).c_str());
        text += line;
        const input::Overlay& overlay = station.overlay;
        // Rows and columns count from 1: one line for each frequency, with its nd direction
        // values.
        for (int i = 1; i <= overlay.nf; ++i) {
            for (int j = 1; j <= overlay.nd; ++j) {
                if (j > 1) text += ' ';
                append_value(text, overlay.value(i, j));
            }
            text += '\n';
        }
    }
    return text;
}

// 1998-01-01 06:00 gives ww3_199801010600.spc. The minutes are fixed at 00 because the times are
// whole hours.
std::string legacy_step_name(const CalendarHour& hour) {
    char name[64];
    std::snprintf(name, sizeof name, "ww3_%04d%02d%02d%02d00.spc", int(hour.year), int(hour.month), int(hour.day),
                  int(hour.hour));
    return name;
}

// The paths must come in time order. Each later series is held against the first for its
// frequencies and its number of stations.
DumpSummary dump_legacy(const std::string& folder, std::span<const std::string> paths, float azimuth,
                        const ReadChoices& choices, DumpFiles::Refusal refuse) {
    DumpSummary summary;
    DumpFiles dump(std::move(refuse));
    std::optional<SpectrumSeries> first;
    std::optional<std::int64_t> last_hour;
    std::string last_path;
    for (const std::string& path : paths) {
        SpectrumSeries series(path, choices);
        if (!first) {
            summary.stations = int(series.stations().size());
            summary.lowest_kept_share.assign(series.stations().size(), 1.0);
            summary.lowest_kept_at.assign(series.stations().size(), 0);
        } else {
            require_same_frequencies(*first, series);
            if (series.stations().size() != first->stations().size()) {
                throw Failure(core::FailureKind::refused_value, path,
                              core::in_quotes(path) + " has " + std::to_string(series.stations().size()) +
                                  " stations, " + core::in_quotes(first->path()) + " " +
                                  std::to_string(first->stations().size()) + ": a series keeps its stations");
            }
        }
        std::vector<int> indices(series.stations().size());
        std::iota(indices.begin(), indices.end(), 1);
        SpectraBlock block;
        for (std::size_t t = 0; t < series.times().size(); ++t) {
            const CalendarHour& hour = series.times()[t].hour;
            // Checked across files as well as within one. Equal hours are refused too, since both
            // steps would get the same file name.
            if (last_hour && hour.hours_since_1970() <= *last_hour) {
                throw Failure(core::FailureKind::refused_value, path,
                              "the time " + describe(hour) + " of " + core::in_quotes(path) + " does not follow " +
                                  describe(calendar_hour(*last_hour)) + " of " + core::in_quotes(last_path));
            }
            last_hour = hour.hours_since_1970();
            last_path = path;
            // A block serves the steps from first_time up to first_time + time_count: one starting
            // at 0 with 10 steps is replaced when t reaches 10.
            if (block.time_count == 0 || t >= block.first_time + block.time_count) {
                // Lets go of the old block before the next is read, so the two need not be held at
                // once.
                block = SpectraBlock{};
                block = series.read_ahead(t, indices);
            }
            const StepScan step = half_plane_step(series.layout(), block, t - block.first_time, indices, azimuth);
            summary.count(step);
            dump.write(folder + "/" + legacy_step_name(hour), legacy_step_text(step));
            ++summary.files_written;
        }
        // Moved from only after its last step, as the loop above still uses series.
        if (!first) first.emplace(std::move(series));
    }
    dump.commit();
    return summary;
}

}  // namespace stationspec::netcdf

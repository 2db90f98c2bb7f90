#pragma once
// NetCDF point spectra written out as the text time-step files the program has always
// read, one file per time step with every station, so that a run on them gives what a
// run on the NetCDF files gives; and the list of a file's stations.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/staged_file.h"
#include "netcdf/spectrum_series.h"

namespace stationspec::netcdf {

// One line a station, tab-separated, under a header line: index, name, longitude,
// latitude, depth.
std::string station_list_text(const SpectrumSeries& series);
std::string station_list_text(std::span<const Station> stations);

// The text file of one time step: the header of nf frequencies by 35 columns at the
// azimuth, then each station's record, header line (2X,I8,2I5,3F7.0) and nf rows of 35
// values written so that the text reader reads back the very floats. Station i is record
// (ni, nj) = (i, 1). A record without wind is written with the files' no-wind mark, 1.00.
std::string legacy_step_text(const StepScan& step);

// The files of a dump, each staged beside its name as its time step is written (see
// io::StagedFile) and all put in place together by commit: a dump that fails, or is
// refused, leaves an earlier dump in the folder whole. refuse, given a file's path, says why
// that file may not be written (it, or a name staged beside it, is one of the inputs),
// before anything is made for it.
class DumpFiles {
public:
    using Refusal = std::function<std::optional<core::Failure>(const std::string& path)>;
    explicit DumpFiles(Refusal refuse = {});
    DumpFiles(const DumpFiles&) = delete;
    DumpFiles& operator=(const DumpFiles&) = delete;
    // Removes every file not yet put in place; the earlier files stay as they were.
    ~DumpFiles();

    // Stages one file whole; throws a Failure naming it when it is refused, cannot be made
    // or cannot be written.
    void write(const std::string& path, const std::string& text);
    // Puts every file in place; a Failure names the first that could not be.
    void commit();

private:
    Refusal refuse_;
    std::vector<std::unique_ptr<io::StagedFile>> files_;
};

// "ww3_YYYYMMDDHH00.spc": the stamp's digits stand where the next-name rule writes them.
std::string legacy_step_name(const CalendarHour& hour);

struct DumpSummary {
    int files_written = 0;
    int stations = 0;
    // Records whose real wind of exactly 1.0 m/s the text files can only write as their
    // no-wind mark.
    std::int64_t winds_of_one = 0;
    std::int64_t fills = 0;
    // Per station (index - 1), the lowest share of energy the half plane kept, and when.
    std::vector<double> lowest_kept_share;
    std::vector<core::TimeStamp> lowest_kept_at;

    // Adds a step written: its winds of one, its fills, and its shares where lower.
    void count(const StepScan& step);
};

// Writes every time step of the files, in order, into the folder (which must exist), the
// files put in place once all are written (see DumpFiles). Throws Failure for times that
// do not follow one another, a file of other frequencies or stations, or a file that is
// refused or cannot be written.
DumpSummary dump_legacy(const std::string& folder, std::span<const std::string> paths, float azimuth,
                        const ReadChoices& choices = {}, DumpFiles::Refusal refuse = {});

}  // namespace stationspec::netcdf

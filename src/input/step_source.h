#pragma once
// Where a series' time steps come from: one source, read on the engine's thread, that
// gives step after step as the scan of a text time-step file gives its records, so that
// the stations take every format alike. The text series is one implementation (its files
// scanned ahead on workers); a library that must be called from one thread (NetCDF) reads
// its steps in another. A reader of another format plugs in by implementing StepSource.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/spectrum.h"
#include "input/file_scan.h"

namespace stationspec::input {

// A station's run as a source sees it.
class StepReader {
public:
    virtual GridPoint request() const = 0;
    // The file it reads next, and the names it will form after that one, at most count.
    virtual const std::string& next_file() const = 0;
    virtual std::vector<std::string> names_ahead(std::size_t count) const = 0;
    // The header it carries from the files before, for a header that leaves counts null.
    virtual const core::SpectrumFileHeader& carried_header() const = 0;

protected:
    ~StepReader() = default;
};

// Readers that one scan serves, by their place among the readers asked, in the scan's order.
struct StepGroup {
    std::vector<std::size_t> readers;
    FileScan scan;
};

struct SourceStep {
    FileScan scan;           // the stations asked for, in the order asked
    std::string path;        // the file the step is read from
    bool ends_file = false;  // the file's last step
    // Per station asked for, the share of the spectrum's energy the half plane kept, and
    // the values read as fill.
    std::vector<double> kept_share;
    std::vector<std::int64_t> fills;
    // A text series' step is a whole file. Its readers come in groups, one scan each
    // (none: the readers' runs ended before the file was read); whether the file was read,
    // and the bytes of text its scans read. headers_taken: the readers took the file's
    // header while it was read (the first file of a console run), and take its records now.
    std::vector<StepGroup> groups;
    bool whole_file = false;
    bool read = false;
    std::uint64_t text_bytes = 0;
    bool headers_taken = false;
};

class StepSource {
public:
    virtual ~StepSource() = default;
    // The next step of the stations (their grid points as the stations' runs ask for
    // them); nothing past the series' last step. Throws core::RunFailure.
    virtual std::optional<SourceStep> next_step(std::span<const GridPoint> stations) = 0;
    // The next step for some of the running stations' readers: by default for them all,
    // by their grid points; a source whose stations read different files chooses.
    virtual std::optional<SourceStep> next_step_for(std::span<StepReader* const> readers) {
        std::vector<GridPoint> points;
        points.reserve(readers.size());
        for (const StepReader* reader : readers) points.push_back(reader->request());
        return next_step(points);
    }
};

}  // namespace stationspec::input

#pragma once
// The scan of one time-step file for a set of stations, needing nothing from the files
// before it, and its composition onto each station's own state.
//
// In a station's run, a value that a record leaves unassigned (a null, a slash, a short
// row) keeps what the matrix held: the value of a record read before it in the same file,
// or, at the start of a file, the station's own record of the previous file as the run left
// it. A header's nulls likewise keep the previous file's counts, reference angle and
// frequencies. So a file's scan returns only what the file assigned (an overlay), and the
// run lays it over the state it carries, in the run's order, which gives exactly what
// reading the file in sequence would have given.
//
// A scan owns its buffers (FileScanner); scanners share nothing, so several files may be
// scanned at once, one scanner each.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/failure.h"
#include "input/spectrum_file.h"
#include "io/line_source.h"

namespace stationspec::input {

// The records a station's run reads in one file before it gives up on the station.
inline constexpr std::int64_t records_per_file_bound = 99999999;

// The station a scan looks for: its grid point.
struct GridPoint {
    std::int32_t ni = 0;
    std::int32_t nj = 0;
};

// A cell or header value that the file left unassigned holds this mark: a NaN that no
// conversion of a written value gives (the free-form read knows only decimal numbers).
bool is_unassigned(float value);
float unassigned_mark();

// The cells of an nf by nd matrix that a file's records assigned, up to and including one
// station's record: the value each was last given, or the unassigned mark.
struct Overlay {
    int nf = 0;
    int nd = 0;
    std::vector<float> values;  // values[(i - 1) * nd + (j - 1)] is E(i, j)

    float value(int i, int j) const { return values[std::size_t(i - 1) * std::size_t(nd) + std::size_t(j - 1)]; }
    bool assigned(int i, int j) const { return !is_unassigned(value(i, j)); }
};

// What a file's header gave. The counts are always known here (a header that leaves one
// null is scanned with the carried header); the reference angle and frequencies 1 to nf
// hold the unassigned mark where the header had a null or stopped at a slash.
struct HeaderOverlay {
    int nf = 0;
    int nd = 0;
    float reference_angle = 0.0f;
    std::vector<float> frequencies;  // frequencies[i - 1] is f(i), for i up to nf
};

enum class FileOutcome {
    scanned,               // the header was read; each request has its own result
    cannot_open,           // the name leads to no file: the series ends before it
    unreadable,            // the file is there and cannot be read: failure says why
    series_end,            // an end of file in header line 1: the series ends here
    header_failure,        // the header ends the run with failure
    needs_carried_header,  // nf or nd is null: scan again with the carried header
};

enum class StationOutcome {
    found,          // the station's first record in the file: record and overlay are set
    absent,         // no record (an end of file or a malformed record header) before it
    bound_reached,  // records_per_file_bound records of other stations came first
    failed,         // a failure before or in the station's record ends its run: failure
};

// Where a found station's record rows stand in its file, when the scan left them there
// unconverted: the bytes from the start of the first row's line to the end of the last
// row's, and the number of the first row's line.
struct RecordRows {
    std::uint64_t offset = 0;
    std::size_t length = 0;
    long first_line = 0;
};

// A scanned plain file kept open, for its stations to read their records' rows again by
// offset; closed once the last scan that holds it goes. Reads may come from many threads.
class ScannedFile {
public:
    // Takes the descriptor, of the file that messages name path.
    ScannedFile(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
    ~ScannedFile();
    ScannedFile(const ScannedFile&) = delete;
    ScannedFile& operator=(const ScannedFile&) = delete;

    const std::string& path() const { return path_; }
    // The rows' bytes into text; the failure when the system fails the read, or the file
    // no longer holds them (it was cut short while the run read it).
    std::optional<core::Failure> read(const RecordRows& rows, std::string& text) const;

private:
    int descriptor_;
    std::string path_;
};

struct StationScan {
    StationOutcome outcome = StationOutcome::absent;
    core::RecordHeader record;
    // found: the cells the file assigned up to the record; empty when rows is set.
    Overlay overlay;
    // found, and the record's own rows give every cell of the file's grid: where they
    // stand in the file, still to be converted (compose_station does).
    std::optional<RecordRows> rows;
    core::Failure failure;  // failed: what ends the station's run
};

struct FileScan {
    FileOutcome outcome = FileOutcome::cannot_open;
    // header_failure: naming channel 11, the file and the line; unreadable: why, naming
    // channel 11 and the file
    core::Failure failure;
    HeaderOverlay header;
    // The failure a station's run ends with when its matrix, grown by the grids of the
    // files before, cannot also take this file's grid at the file's first record; none
    // when the file has no record.
    std::optional<core::Failure> no_room_failure;
    std::vector<StationScan> stations;  // stations[k] answers requests[k]
    std::uint64_t text_bytes = 0;       // the text the scan read, after any decoding
    // The file that the stations' rows left in it are read from; none when no rows were.
    std::shared_ptr<const ScannedFile> file;
};

// What a scan does with the rows of the requested stations' records.
enum class StationRows {
    // Converted into each station's overlay as the scan reads them.
    converted,
    // Of a plain regular file, a record whose rows each give all their values is left in
    // the file for its station to convert: the stations' share of a file's work, which
    // spreads over the threads that take the stations' shares. Other files and records
    // are converted.
    left_in_file,
};

// A scan's working state: the cells the file assigned so far and the rows waiting.
struct ScanBuffers {
    core::EnergyMatrix assigned{0, 0, {}};  // sized by the first file's grid
    SkippedRows skipped;
};

// Scans an opened spectrum file from its first line: the header, then the records up to
// the first record of the last requested station (or the failure, end or bound met before
// it). With no carried header, a header whose nf or nd is null gives needs_carried_header;
// with it, nulls take the carried values, as the run reading the files in order does.
// Rows are converted only as far as some request needs them.
// With rows left_in_file, a source whose file is plain and regular leaves the rows of its
// records there as StationRows says, the scan keeping the file open (FileScan::file).
FileScan scan_source(io::LineSource& source, std::span<const GridPoint> requests,
                     const core::SpectrumFileHeader* carried, ScanBuffers& buffers,
                     std::int64_t bound = records_per_file_bound, StationRows rows = StationRows::converted);

// The two halves of scan_source, for a run that learns its stations only once the first
// file's header is read: the header (outcome scanned when records may follow, stations
// still empty), then the records, filling scan.stations.
FileScan scan_file_header(io::LineSource& source, const core::SpectrumFileHeader* carried);
void scan_file_records(io::LineSource& source, std::span<const GridPoint> requests, ScanBuffers& buffers,
                       FileScan& scan, std::int64_t bound = records_per_file_bound,
                       StationRows rows = StationRows::converted);

// The scan of a file that did not open: cannot_open for a name that leads to nothing,
// unreadable (with the failure) for a file that cannot be read.
FileScan unopened_scan(const io::FileOpening& opening);

// Scans files by name through channel 11, one at a time, reusing its buffers. Only regular
// files are read, unless kinds says otherwise (the first file, named by the user).
class FileScanner {
public:
    // decoding: how the compressed files it scans are decoded; kernel: the check of the
    // rows it passes over.
    explicit FileScanner(io::Decoding decoding = io::Decoding::in_step(),
                         scan::RowCheckKernel kernel = scan::chosen_row_check()) {
        io::set_decoding(source_, decoding);
        buffers_.skipped.use_kernel(kernel);
    }
    FileScanner(const FileScanner&) = delete;
    FileScanner& operator=(const FileScanner&) = delete;
    ~FileScanner();

    FileScan scan(const std::string& path, std::span<const GridPoint> requests,
                  const core::SpectrumFileHeader* carried = nullptr, std::int64_t bound = records_per_file_bound,
                  io::FileKinds kinds = io::FileKinds::regular_only, StationRows rows = StationRows::converted);

    // The scan with the rows left in the file, only where the file lets them be: nothing
    // when it opens and is no plain regular file (compressed, say), whose overlays the
    // caller would have to make room for.
    std::optional<FileScan> scan_leaving_rows(const std::string& path, std::span<const GridPoint> requests,
                                              std::int64_t bound = records_per_file_bound);

private:
    io::LineSource source_;
    ScanBuffers buffers_;
};

// The header the run holds after this file: the carried one with what the header gave.
void compose_header(core::SpectrumFileHeader& carried, const HeaderOverlay& overlay);

struct ComposedStep {
    StationOutcome outcome = StationOutcome::absent;
    core::Failure failure;  // failed: what the station's run ends with
};

// Lays the station's result for a scanned file onto the station's own matrix, as its run
// reading the file would leave it: the matrix grows to the file's grid at its first record
// (which may end the run for want of room), then takes the overlay when found, or the
// record's rows converted from the file where the scan left them. A file that no longer
// holds those rows as they were scanned fails the station, naming the file and line.
ComposedStep compose_station(core::EnergyMatrix& matrix, const FileScan& file, const StationScan& station);

}  // namespace stationspec::input

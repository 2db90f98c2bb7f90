#pragma once
// Scans of the time-step files ahead of the run, on the threads of the run's executor,
// served in the run's order.
//
// A file's scan needs nothing from the files before it unless its header leaves a count
// null, so while the run composes one file, workers may already scan the files whose
// names the run expects to form next from the stamps. The run still asks for each file in
// its own order and gets exactly what a scan on its own thread would give: a prediction
// that proves wrong (another name, or stations no longer asked for) is dropped unseen, and
// a file that was not scanned ahead is scanned at once. A scan only reads its file, so a
// file scanned ahead and never asked for leaves no trace.
//
// Memory stays bounded by the scans in flight: the scanners whose buffers the workers reuse
// from file to file are at most one per scan at once, and a finished scan holds only the
// overlays of the requested stations, or, where it left their rows in the file, where
// those stand. A worker is a thread the executor had idle, which scans the queued files
// and goes back to the executor once none is left; the run's own thread, waiting for a
// file a worker is scanning, scans queued files too.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/executor.h"
#include "core/failure.h"
#include "input/file_scan.h"
#include "io/decompress.h"

namespace stationspec::input {

// The most files scanned at once by default. Each scan copies its file out of the page
// cache at about 1.6 GB/s on one core, and on a 15-core machine every core added still
// helped, up to the last (bench/parallel.sh, 32 files of 8000 stations); beyond that the
// cores' shared memory bandwidth and each worker's buffers (about a third of a MiB) weigh
// more than a further share of the files.
inline constexpr unsigned jobs_worth_having = 16;

// The most files scanned at once, however many are asked for: the cores the process may
// run on, or jobs_worth_having on a machine with fewer. More threads than cores only wait
// for one another (and --jobs 100000 would take the machine's process ids from everyone).
unsigned most_jobs(unsigned cores);

// The number of files to scan at once: the one asked for on the command line; else the
// value of STATIONSPEC_JOBS (environment_value, null when unset) when it is a whole number
// of 1 or more (the dialogue's way to set it); either at most most_jobs; else the cores the
// process may run on, at most jobs_worth_having. cores is 0 when unknown.
unsigned default_jobs(unsigned requested, const char* environment_value, unsigned cores);

// The cores this process may run on: those of its affinity mask (a batch scheduler's
// allocation, taskset, a container's cpuset), where the system tells them, else the
// machine's; 0 when unknown.
unsigned usable_cores();

// A number of jobs as STATIONSPEC_JOBS gives it: decimal digits making 1 or more (one too
// large for any count stands for the most there may be); nothing for anything else.
std::optional<unsigned> parse_jobs(std::string_view text);

// The refusal (kind refused_value) of a STATIONSPEC_JOBS value (null when unset) that is
// no number of jobs, naming it.
std::optional<core::Failure> jobs_variable_refusal(const char* environment_value);

struct ReadAheadSettings {
    // Files scanned at once, the caller's among them; 1 (or 0) scans every file on the
    // caller's thread. The executor's threads bound them too.
    unsigned jobs = 1;
    std::size_t in_flight = 0;  // scans queued, running or waiting to be taken; 0: twice the jobs
    std::int64_t bound = records_per_file_bound;
    // The run's threads, for the scans ahead and the decoding ahead of compressed files;
    // null: every file scanned and decoded on the caller's thread.
    core::Executor* executor = nullptr;
    // The check of the rows the scans pass over.
    scan::RowCheckKernel kernel = scan::chosen_row_check();
    // The gzip decoder of the compressed files scanned.
    io::GzipInflate gzip = io::GzipInflate::fastest;
    // The scans leave their stations' record rows in plain files (StationRows::left_in_file),
    // so that a finished scan holds no overlays. A file ahead that cannot hold them (a
    // compressed one) is then left to the caller, so that in_flight bounds only such scans.
    bool rows_left_in_files = false;
};

class ReadAhead {
public:
    explicit ReadAhead(const ReadAheadSettings& settings);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Stops the workers after the scan each is in, and waits for them.
    ~ReadAhead();

    // What FileScanner::scan(path, requests) gives (a needs_carried_header included, for
    // scan_with_header). upcoming are the names the run expects to ask for next, in its
    // order; they are scanned ahead with the same requests, as far as the bound on scans
    // in flight allows. kinds is for path alone (the first file may be a pipe): the names
    // ahead are later files, read only when regular.
    FileScan scan(const std::string& path, std::span<const GridPoint> requests, std::span<const std::string> upcoming,
                  io::FileKinds kinds = io::FileKinds::regular_only);

    // A file whose header needs the header the run carries: scanned at once on the
    // caller's thread, since the carried header is known only in the run's order.
    FileScan scan_with_header(const std::string& path, std::span<const GridPoint> requests,
                              const core::SpectrumFileHeader& carried);

    unsigned jobs() const { return jobs_; }
    // The scans served from a scan ahead (a worker's, or the caller's own while it waited
    // for another) rather than scanned when asked for.
    std::size_t scans_taken_ahead() const { return taken_ahead_; }

private:
    enum class SlotState { queued, running, done };

    struct Slot {
        std::string path;
        std::vector<GridPoint> requests;
        SlotState state = SlotState::queued;
        bool dropped = false;  // no longer wanted; its worker lets it go when done
        FileScan result;
        std::exception_ptr failure;   // what the scan threw, thrown again to the caller
        bool left_to_caller = false;  // not a regular file: scanned only if the run reaches it
    };
    using Slots = std::list<Slot>;

    // A worker: scans queued files until none is left, or a stop.
    void work();
    // Scans a queued slot with scanner (made at its first scan), the lock let go meanwhile;
    // the slot then holds the result, or is erased when it was dropped. The caller holds
    // the lock.
    void scan_slot(std::unique_lock<std::mutex>& lock, Slots::iterator slot, std::unique_ptr<FileScanner>& scanner);
    Slots::iterator first_queued();
    // Asks the executor for workers up to the queued scans, the bound on scans in flight
    // and the jobs; the caller holds the lock.
    void start_workers();
    // Keeps the slots that serve upcoming with requests, drops the rest and queues what is
    // missing, in order; the caller holds the lock.
    void plan(std::span<const GridPoint> requests, std::span<const std::string> upcoming);
    Slots::iterator find_slot(std::string_view path, std::span<const GridPoint> requests);
    void release(Slots::iterator slot);

    unsigned jobs_ = 1;
    std::size_t in_flight_ = 2;
    std::int64_t bound_ = records_per_file_bound;
    core::Executor* executor_ = nullptr;
    io::Decoding decoding_;
    scan::RowCheckKernel kernel_;
    bool rows_left_in_files_ = false;
    StationRows rows_ = StationRows::converted;  // of the caller's own scans
    std::size_t taken_ahead_ = 0;
    FileScanner own_scanner_;  // the caller's scans: files not scanned ahead, and rescans
    // The caller's scans of queued files while it waits for a worker's.
    std::unique_ptr<FileScanner> helper_scanner_;

    std::mutex mutex_;
    std::condition_variable changed_;
    Slots slots_;  // in the order the run is expected to ask for them
    // The scanners of the workers not at work, kept for their buffers.
    std::vector<std::unique_ptr<FileScanner>> idle_scanners_;
    std::size_t workers_ = 0;  // at work, under mutex_
    bool stopping_ = false;    // under mutex_
};

// The results of a scan for requests, cut to a subset of them: a station's result depends
// only on the file up to its own record, so it is the same whatever else was asked for.
// Each of wanted must be among given.
FileScan narrowed_scan(FileScan scan, std::span<const GridPoint> given, std::span<const GridPoint> wanted);

}  // namespace stationspec::input

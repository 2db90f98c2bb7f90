#include "input/read_ahead.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "core/quoted.h"

namespace stationspec::input {

namespace {

// A name that leads to a regular file, or to nothing (its scan then finds it missing).
bool is_regular_file_or_missing(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return true;
    return S_ISREG(status.st_mode);
}

bool same_request(const GridPoint& a, const GridPoint& b) { return a.ni == b.ni && a.nj == b.nj; }

bool same_requests(std::span<const GridPoint> a, std::span<const GridPoint> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_request);
}

bool request_before(const GridPoint& a, const GridPoint& b) { return a.ni != b.ni ? a.ni < b.ni : a.nj < b.nj; }

// The given requests in station order, each with its first place in given.
std::vector<std::pair<GridPoint, std::size_t>> sorted_places(std::span<const GridPoint> given) {
    std::vector<std::pair<GridPoint, std::size_t>> places;
    places.reserve(given.size());
    for (std::size_t k = 0; k < given.size(); ++k) places.emplace_back(given[k], k);
    std::stable_sort(places.begin(), places.end(),
                     [](const auto& a, const auto& b) { return request_before(a.first, b.first); });
    return places;
}

// The first place of request in given, by the sorted places; given.size() when absent.
std::size_t place_of(const std::vector<std::pair<GridPoint, std::size_t>>& places, const GridPoint& request,
                     std::size_t absent) {
    const auto found = std::lower_bound(places.begin(), places.end(), request, [](const auto& place, const auto& r) {
        return request_before(place.first, r);
    });
    return found != places.end() && same_request(found->first, request) ? found->second : absent;
}

// A scan for given answers every station of wanted as a scan for wanted alone would. The
// run asks for the same stations file after file, so that case is a plain comparison;
// otherwise a sorted look-up, since a table may hold thousands of stations.
bool includes(std::span<const GridPoint> given, std::span<const GridPoint> wanted) {
    if (same_requests(given, wanted)) return true;
    const auto places = sorted_places(given);
    return std::all_of(wanted.begin(), wanted.end(), [&](const GridPoint& request) {
        return place_of(places, request, given.size()) < given.size();
    });
}

}  // namespace

unsigned most_jobs(unsigned cores) { return std::max(cores, jobs_worth_having); }

std::optional<unsigned> parse_jobs(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    unsigned value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) return std::numeric_limits<unsigned>::max();
    if (error != std::errc{} || stop != text.data() + text.size() || value < 1) return std::nullopt;
    return value;
}

unsigned default_jobs(unsigned requested, const char* environment_value, unsigned cores) {
    if (requested > 0) return std::min(requested, most_jobs(cores));
    if (environment_value != nullptr) {
        if (const std::optional<unsigned> value = parse_jobs(environment_value))
            return std::min(*value, most_jobs(cores));
    }
    return std::clamp(cores, 1u, jobs_worth_having);
}

std::optional<core::Failure> jobs_variable_refusal(const char* environment_value) {
    if (environment_value == nullptr || parse_jobs(environment_value)) return std::nullopt;
    return core::Failure{core::FailureKind::refused_value,
                         {},
                         0,
                         "STATIONSPEC_JOBS " + core::in_quotes(environment_value) +
                             " is not a whole number of 1 or more (the files scanned at once)"};
}

unsigned usable_cores() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return unsigned(count);
    }
#endif
    return std::thread::hardware_concurrency();
}

FileScan narrowed_scan(FileScan scan, std::span<const GridPoint> given, std::span<const GridPoint> wanted) {
    if (scan.outcome != FileOutcome::scanned) return scan;
    // With no station asked for, the scan stops before the first record, the one that
    // tells whether the station matrices have room for the file's grid.
    if (wanted.empty()) scan.no_room_failure.reset();
    if (same_requests(given, wanted)) return scan;
    const auto places = sorted_places(given);
    std::vector<StationScan> stations;
    stations.reserve(wanted.size());
    for (const GridPoint& request : wanted) stations.push_back(scan.stations[place_of(places, request, 0)]);
    scan.stations = std::move(stations);
    return scan;
}

ReadAhead::ReadAhead(const ReadAheadSettings& settings)
    : jobs_(settings.executor != nullptr ? std::max(settings.jobs, 1u) : 1u),
      in_flight_(settings.in_flight > 0 ? settings.in_flight : 2 * std::size_t(std::max(settings.jobs, 1u))),
      bound_(settings.bound),
      executor_(settings.executor),
      decoding_(settings.executor != nullptr ? io::Decoding::ahead(*settings.executor, settings.gzip)
                                             : io::Decoding::in_step(settings.gzip)),
      kernel_(settings.kernel),
      rows_left_in_files_(settings.rows_left_in_files),
      rows_(settings.rows_left_in_files ? StationRows::left_in_file : StationRows::converted),
      own_scanner_(decoding_, kernel_) {}

void ReadAhead::start_workers() {
    // The caller scans too: jobs - 1 workers at most. A worker the executor cannot give
    // leaves its files to the caller, which scans the queued files it reaches itself.
    const std::size_t queued = std::size_t(
        std::count_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.state == SlotState::queued; }));
    const std::size_t target = std::min<std::size_t>({queued, in_flight_, jobs_ - 1});
    while (workers_ < target) {
        ++workers_;
        if (!executor_->try_run([this] { work(); })) {
            --workers_;
            return;
        }
    }
}

ReadAhead::~ReadAhead() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    changed_.wait(lock, [this] { return workers_ == 0; });
}

void ReadAhead::scan_slot(std::unique_lock<std::mutex>& lock, Slots::iterator slot,
                          std::unique_ptr<FileScanner>& scanner) {
    slot->state = SlotState::running;
    // The path and requests stay put while the slot runs: only its scanner changes or
    // removes a running slot.
    const std::string& path = slot->path;
    const std::span<const GridPoint> requests = slot->requests;
    lock.unlock();
    FileScan result;
    std::exception_ptr failure;
    // A name ahead that is a FIFO or a device could block its reader for ever, or lose
    // what it gives to a scan nobody asks for: the run itself looks at it when it
    // reaches it, and refuses it.
    bool left_to_caller = !is_regular_file_or_missing(path);
    if (!left_to_caller) {
        try {
            // Made at the first scan, inside its try: a scanner that cannot have its
            // buffers leaves its files to the run, which reads them itself and names any
            // failure.
            if (!scanner) scanner = std::make_unique<FileScanner>(decoding_, kernel_);
            if (!rows_left_in_files_) {
                result = scanner->scan(path, requests, nullptr, bound_);
            } else if (std::optional<FileScan> leaving = scanner->scan_leaving_rows(path, requests, bound_)) {
                result = std::move(*leaving);
            } else {
                left_to_caller = true;
            }
            // A file that would not open here (the descriptors in use by the workers
            // reached the limit, say) is the run's to try once more and to report.
            left_to_caller = left_to_caller || result.outcome == FileOutcome::unreadable;
        } catch (const std::bad_alloc&) {
            left_to_caller = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    lock.lock();
    if (slot->dropped) {
        slots_.erase(slot);
    } else {
        slot->result = std::move(result);
        slot->failure = std::move(failure);
        slot->left_to_caller = left_to_caller;
        slot->state = SlotState::done;
    }
    changed_.notify_all();
}

ReadAhead::Slots::iterator ReadAhead::first_queued() {
    return std::find_if(slots_.begin(), slots_.end(),
                        [](const Slot& candidate) { return candidate.state == SlotState::queued; });
}

void ReadAhead::work() {
    std::unique_lock lock(mutex_);
    std::unique_ptr<FileScanner> scanner;
    if (!idle_scanners_.empty()) {
        scanner = std::move(idle_scanners_.back());
        idle_scanners_.pop_back();
    }
    while (true) {
        // A stop leaves the queued scans undone: nobody will ask for them.
        const Slots::iterator slot = first_queued();
        if (stopping_ || slot == slots_.end()) break;
        scan_slot(lock, slot, scanner);
    }
    if (scanner) {
        try {
            idle_scanners_.push_back(std::move(scanner));
        } catch (const std::bad_alloc&) {
            // Its buffers go with it; the next worker makes its own.
        }
    }
    --workers_;
    changed_.notify_all();
}

ReadAhead::Slots::iterator ReadAhead::find_slot(std::string_view path, std::span<const GridPoint> requests) {
    return std::find_if(slots_.begin(), slots_.end(), [&](const Slot& slot) {
        return !slot.dropped && slot.path == path && includes(slot.requests, requests);
    });
}

void ReadAhead::release(Slots::iterator slot) {
    if (slot->state == SlotState::running) {
        slot->dropped = true;
    } else {
        slots_.erase(slot);
    }
}

void ReadAhead::plan(std::span<const GridPoint> requests, std::span<const std::string> upcoming) {
    std::vector<Slots::iterator> kept;
    for (const std::string& path : upcoming) {
        if (kept.size() >= in_flight_) break;
        const Slots::iterator slot = find_slot(path, requests);
        if (slot != slots_.end() && std::find(kept.begin(), kept.end(), slot) == kept.end()) {
            kept.push_back(slot);
            continue;
        }
        kept.push_back(slots_.emplace(slots_.end(), Slot{path, {requests.begin(), requests.end()}, {}, {}, {}, {}}));
    }
    for (auto slot = slots_.begin(); slot != slots_.end();) {
        const auto next = std::next(slot);
        if (!slot->dropped && std::find(kept.begin(), kept.end(), slot) == kept.end()) release(slot);
        slot = next;
    }
    // The workers take queued slots from the front: put them in the order they will be asked for.
    for (const Slots::iterator slot : kept) slots_.splice(slots_.end(), slots_, slot);
    // Dropped scans still running count against the bound; the ones most wanted later wait.
    std::size_t held = slots_.size();
    for (auto slot = kept.rbegin(); slot != kept.rend() && held > in_flight_; ++slot) {
        if ((*slot)->state == SlotState::queued) {
            slots_.erase(*slot);
            --held;
        }
    }
}

FileScan ReadAhead::scan(const std::string& path, std::span<const GridPoint> requests,
                         std::span<const std::string> upcoming, io::FileKinds kinds) {
    if (jobs_ <= 1) return own_scanner_.scan(path, requests, nullptr, bound_, kinds, rows_);

    std::unique_lock lock(mutex_);
    const Slots::iterator slot = find_slot(path, requests);
    const bool ahead = slot != slots_.end() && slot->state != SlotState::queued;
    if (slot != slots_.end() && !ahead) slots_.erase(slot);
    if (ahead) slot->dropped = true;  // taken out of the plan below; erased here once done
    plan(requests, upcoming);
    if (ahead) slot->dropped = false;
    start_workers();
    changed_.notify_all();

    if (!ahead) {
        lock.unlock();
        return own_scanner_.scan(path, requests, nullptr, bound_, kinds, rows_);
    }
    // While a worker scans the file asked for, the caller scans the queued files after it,
    // as a worker would: on n jobs, n files are scanned at once, not n - 1. Only the caller
    // queues scans, so once none is queued it waits for its own.
    while (slot->state != SlotState::done) {
        const Slots::iterator queued = first_queued();
        if (queued == slots_.end()) {
            changed_.wait(lock, [&] { return slot->state == SlotState::done; });
            break;
        }
        scan_slot(lock, queued, helper_scanner_);
    }
    if (slot->left_to_caller) {
        slots_.erase(slot);
        lock.unlock();
        changed_.notify_all();
        return own_scanner_.scan(path, requests, nullptr, bound_, kinds, rows_);
    }
    FileScan result = std::move(slot->result);
    const std::exception_ptr failure = std::move(slot->failure);
    const std::vector<GridPoint> given = std::move(slot->requests);
    slots_.erase(slot);
    lock.unlock();
    changed_.notify_all();
    ++taken_ahead_;
    if (failure) std::rethrow_exception(failure);
    return narrowed_scan(std::move(result), given, requests);
}

FileScan ReadAhead::scan_with_header(const std::string& path, std::span<const GridPoint> requests,
                                     const core::SpectrumFileHeader& carried) {
    return own_scanner_.scan(path, requests, &carried, bound_);
}

}  // namespace stationspec::input

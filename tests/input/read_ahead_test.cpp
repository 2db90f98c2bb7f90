#include "input/read_ahead.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/executor.h"
#include "input/file_scan.h"
#include "support/random_series.h"

namespace stationspec::input {
namespace {

namespace fs = std::filesystem;

// A STATIONSPEC_JOBS that is no number of jobs is refused as a value, named as typed.
TEST(JobsVariable, IsRefusedAsAValueUnlessUnsetOrANumber) {
    EXPECT_FALSE(jobs_variable_refusal(nullptr));
    EXPECT_FALSE(jobs_variable_refusal("4"));
    for (const char* value : {"four", "0", "", "-1"}) {
        SCOPED_TRACE(value);
        const std::optional<core::Failure> refusal = jobs_variable_refusal(value);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind, core::FailureKind::refused_value);
    }
}

TEST(DefaultJobs, CommandLineThenEnvironmentThenCores) {
    struct Case {
        unsigned requested;
        const char* environment;
        unsigned cores;
        unsigned expected;
    };
    const Case cases[] = {
        {3, "5", 16, 3},
        {1, nullptr, 16, 1},
        {0, "5", 16, 5},
        {0, "40", 4, jobs_worth_having},
        {0, nullptr, 64, jobs_worth_having},
        {0, nullptr, 4, 4},
        {0, nullptr, 0, 1},
        {0, "", 4, 4},
        {0, "0", 4, 4},
        {0, "-2", 4, 4},
        {0, "3x", 4, 4},
        {0, " 3", 4, 4},
        {0, "+3", 4, 4},
        // Capped at the cores, or at jobs_worth_having on a machine with fewer.
        {0, "99999", 4, jobs_worth_having},
        {0, "99999999999999999999", 2, jobs_worth_having},
        {0, "40", 64, 40},
        {0, "99999", 64, 64},
        {100000, nullptr, 32, 32},
        {2147483647, "1", 4, jobs_worth_having},
        {4294967295u, nullptr, 0, jobs_worth_having},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(default_jobs(c.requested, c.environment, c.cores), c.expected)
            << c.requested << ", \"" << (c.environment ? c.environment : "(unset)") << "\", " << c.cores;
    }
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The overlay a station's result stands for: its own, or its record's rows read from the
// file where the scan left them, every cell then assigned.
Overlay overlay_of(const FileScan& scan, const StationScan& station) {
    if (!station.rows) return station.overlay;
    core::EnergyMatrix matrix;
    const ComposedStep step = compose_station(matrix, scan, station);
    Overlay overlay{scan.header.nf, scan.header.nd, {}};
    if (step.outcome != StationOutcome::found) return overlay;
    for (int i = 1; i <= overlay.nf; ++i) {
        for (int j = 1; j <= overlay.nd; ++j) overlay.values.push_back(matrix.at(i, j));
    }
    return overlay;
}

// The first field in which two scans differ, or empty.
std::string difference(const FileScan& expected, const FileScan& got) {
    if (expected.outcome != got.outcome) return "outcome";
    if (expected.failure != got.failure) {
        return "failure: \"" + expected.failure.message + "\" against \"" + got.failure.message + "\"";
    }
    const HeaderOverlay& e = expected.header;
    const HeaderOverlay& g = got.header;
    if (e.nf != g.nf || e.nd != g.nd) return "counts";
    if (!same_bits(e.reference_angle, g.reference_angle)) return "reference angle";
    if (!same_bits(e.frequencies, g.frequencies)) return "frequencies";
    if (expected.no_room_failure != got.no_room_failure) return "no-room failure";
    if (expected.stations.size() != got.stations.size()) return "number of stations";
    for (std::size_t k = 0; k < expected.stations.size(); ++k) {
        const StationScan& es = expected.stations[k];
        const StationScan& gs = got.stations[k];
        const std::string at = "station " + std::to_string(k) + ": ";
        if (es.outcome != gs.outcome) return at + "outcome";
        if (es.failure != gs.failure) {
            return at + "failure \"" + es.failure.message + "\" against \"" + gs.failure.message + "\"";
        }
        if (std::memcmp(&es.record, &gs.record, sizeof es.record) != 0) return at + "record header";
        if (es.rows) return at + "rows left in the file by the plain scan";
        const Overlay got_overlay = overlay_of(got, gs);
        if (es.overlay.nf != got_overlay.nf || es.overlay.nd != got_overlay.nd) return at + "overlay shape";
        if (!same_bits(es.overlay.values, got_overlay.values)) return at + "overlay";
    }
    return {};
}

class ReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("ssahead" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

struct Walked {
    int scans = 0;
    int rows_left = 0;  // stations whose rows a scan left in the file
    int rescans = 0;
    int ended_early = 0;
    int narrowed = 0;  // scans asked with fewer stations than the step before
    std::size_t taken_ahead = 0;
};

// The run's walk through a series through ReadAhead, beside the plain scan of each file on
// one thread: the results must agree field by field. The names foreseen are mostly right,
// and now and then wrong (a missing file, a file out of order, one left out), and the
// stations asked for shrink or grow between files, as stations' runs end or a prediction
// was made for other stations.
void walk(std::mt19937_64& random, const std::vector<std::string>& paths, const std::vector<std::string>& strays,
          std::vector<GridPoint> requests, const ReadAheadSettings& settings, Walked& walked) {
    const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    const auto between = [&](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    };
    ReadAhead ahead(settings);
    const std::size_t taken_before = walked.taken_ahead;
    FileScanner plain;
    core::SpectrumFileHeader carried;
    bool carrying = false;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (chance(0.05)) {
            // The run ends with scans still in flight.
            ++walked.ended_early;
            return;
        }
        if (requests.size() > 1 && chance(0.2)) {
            requests.erase(requests.begin() + std::ptrdiff_t(between(0, requests.size() - 1)));
            ++walked.narrowed;
        } else if (chance(0.1)) {
            requests.push_back(requests[between(0, requests.size() - 1)]);
            std::swap(requests.front(), requests.back());
        } else if (chance(0.05)) {
            requests.push_back({requests.back().nj, requests.back().ni});
        }

        std::vector<std::string> upcoming(
            paths.begin() + std::ptrdiff_t(k + 1),
            paths.begin() + std::ptrdiff_t(std::min(paths.size(), k + 1 + between(0, 6))));
        if (!upcoming.empty() && chance(0.15))
            upcoming[between(0, upcoming.size() - 1)] = strays[between(0, strays.size() - 1)];
        if (upcoming.size() > 1 && chance(0.1)) upcoming.erase(upcoming.begin());
        if (chance(0.05)) std::reverse(upcoming.begin(), upcoming.end());

        const FileScan expected = plain.scan(paths[k], requests, nullptr, settings.bound);
        const FileScan got = ahead.scan(paths[k], requests, upcoming);
        ++walked.scans;
        walked.rows_left += int(std::count_if(got.stations.begin(), got.stations.end(),
                                              [](const StationScan& station) { return station.rows.has_value(); }));
        const std::string differs = difference(expected, got);
        ASSERT_TRUE(differs.empty()) << "file " << k << " of " << paths.size() << ": " << differs;

        FileScan scan = got;
        if (scan.outcome == FileOutcome::needs_carried_header) {
            if (!carrying) return;
            const FileScan expected_again = plain.scan(paths[k], requests, &carried, settings.bound);
            scan = ahead.scan_with_header(paths[k], requests, carried);
            ++walked.rescans;
            const std::string differs_again = difference(expected_again, scan);
            ASSERT_TRUE(differs_again.empty()) << "file " << k << " with the carried header: " << differs_again;
        }
        if (scan.outcome != FileOutcome::scanned) return;
        compose_header(carried, scan.header);
        carrying = true;
        walked.taken_ahead = taken_before + ahead.scans_taken_ahead();
    }
}

TEST_F(ReadAheadTest, ScansAheadGiveWhatThePlainScanGives) {
    std::mt19937_64 random(19980101);
    for (const unsigned jobs : {1u, 2u, 4u, 8u}) {
        Walked walked;
        for (int series_count = 0; series_count < 60; ++series_count) {
            testing::SeriesShape shape;
            shape.files = std::uniform_int_distribution<int>(2, 9)(random);
            shape.stations = std::uniform_int_distribution<int>(1, 24)(random);
            const testing::RandomSeries series = testing::random_series(random, shape);
            const fs::path folder = folder_ / (std::to_string(jobs) + "-" + std::to_string(series_count));
            fs::create_directories(folder);
            std::vector<std::string> paths = testing::write_series(folder, series);
            const std::string missing = (folder / "missing.spc").string();
            if (std::bernoulli_distribution(0.25)(random)) {
                paths.insert(paths.begin() + std::uniform_int_distribution<int>(1, int(paths.size()))(random), missing);
            }
            // A folder opens but fails at its first read.
            const fs::path unreadable = folder / "folder.spc";
            fs::create_directories(unreadable);
            std::vector<std::string> strays = {missing, unreadable.string(), paths.front(), paths.back()};
            if (std::bernoulli_distribution(0.1)(random)) {
                paths.insert(paths.begin() + std::uniform_int_distribution<int>(1, int(paths.size()))(random),
                             unreadable.string());
            }

            std::vector<GridPoint> requests(std::size_t(std::uniform_int_distribution<int>(1, 12)(random)));
            for (GridPoint& request : requests) {
                const testing::SeriesStation& station = series.stations[std::size_t(
                    std::uniform_int_distribution<int>(0, int(series.stations.size()) - 1)(random))];
                request = {station.i, station.j};
            }
            core::Executor executor(jobs);
            ReadAheadSettings settings;
            settings.jobs = jobs;
            settings.executor = &executor;
            settings.in_flight = std::uniform_int_distribution<std::size_t>(0, 6)(random);
            settings.rows_left_in_files = std::bernoulli_distribution(0.5)(random);
            if (std::bernoulli_distribution(0.15)(random)) {
                settings.bound = std::uniform_int_distribution<std::int64_t>(1, 6)(random);
            }
            SCOPED_TRACE("jobs " + std::to_string(jobs) + ", series " + std::to_string(series_count));
            walk(random, paths, strays, requests, settings, walked);
            if (HasFatalFailure()) return;
            fs::remove_all(folder);
        }
        // The walks met what they are meant to meet.
        EXPECT_GT(walked.scans, 100) << jobs;
        EXPECT_GT(walked.rescans, 0) << jobs;
        EXPECT_GT(walked.ended_early, 0) << jobs;
        EXPECT_GT(walked.narrowed, 10) << jobs;
        EXPECT_GT(walked.rows_left, 100) << jobs;
        // Without workers every scan is the caller's. (With them, how many a worker serves
        // depends on how the threads are scheduled: the next test shows that they do.)
        if (jobs == 1) {
            EXPECT_EQ(walked.taken_ahead, 0u);
        }
    }
}

// A worker scans the file named next while the caller is busy, and the caller's scan of it
// is then the worker's result. A queued scan that no worker has begun is the caller's to do,
// so each try gives the worker longer before the file is asked for.
TEST_F(ReadAheadTest, AWorkerServesTheFileNamedNextOnceItHadTheTime) {
    std::mt19937_64 random(19980102);
    testing::SeriesShape shape;
    shape.files = 2;
    shape.stations = 3;
    const testing::RandomSeries series = testing::random_series(random, shape);
    const std::vector<std::string> paths = testing::write_series(folder_, series);
    const std::vector<GridPoint> requests = {{series.stations[0].i, series.stations[0].j}};
    FileScanner plain;
    const FileScan expected = plain.scan(paths[1], requests, nullptr, records_per_file_bound);

    core::Executor executor(2);
    ReadAheadSettings settings;
    settings.jobs = 2;
    settings.executor = &executor;
    std::size_t served = 0;
    for (int attempt = 1; attempt <= 40 && served == 0; ++attempt) {
        ReadAhead ahead(settings);
        ahead.scan(paths[0], requests, std::span(paths).subspan(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
        const FileScan got = ahead.scan(paths[1], requests, {});
        EXPECT_EQ(difference(expected, got), "");
        served = ahead.scans_taken_ahead();
    }
    EXPECT_EQ(served, 1u);
}

// The workers start with the scans that have files to read ahead, as many as those files
// (up to the jobs): a run of one file does not start a thread per core.
long long threads_now() { return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{}); }

TEST_F(ReadAheadTest, WorkersStartAsTheFilesAheadNeedThem) {
    std::mt19937_64 random(19980103);
    testing::SeriesShape shape;
    shape.files = 5;
    shape.stations = 2;
    const testing::RandomSeries series = testing::random_series(random, shape);
    const std::vector<std::string> paths = testing::write_series(folder_, series);
    const std::vector<GridPoint> requests = {{series.stations[0].i, series.stations[0].j}};
    const auto threads = threads_now;
    const auto before = threads();
    core::Executor executor(8);
    ReadAheadSettings settings;
    settings.jobs = 8;
    settings.executor = &executor;
    ReadAhead ahead(settings);
    EXPECT_EQ(threads(), before);
    ahead.scan(paths[0], requests, {});
    EXPECT_EQ(threads(), before);
    // One worker, not eight (a sanitizer may start a thread of its own with the first).
    ahead.scan(paths[1], requests, std::span(paths).subspan(2, 1));
    const auto one_ahead = threads();
    EXPECT_GT(one_ahead, before);
    EXPECT_LE(one_ahead, before + 2);
    // Two workers for two files ahead: the first one's thread again when the executor has
    // it back idle, else a new one.
    ahead.scan(paths[2], requests, std::span(paths).subspan(3, 2));
    EXPECT_GE(threads(), one_ahead);
    EXPECT_LE(threads(), one_ahead + 2);
}

// One budget for the threads: the scans ahead and the decoding ahead of compressed files
// share the executor's, the caller's among them, however many files are named ahead; and
// what they give is what the plain scan gives.
TEST_F(ReadAheadTest, ScansAndDecodingAheadStayWithinTheJobs) {
    if (std::system("command -v gzip >/dev/null") != 0) GTEST_SKIP() << "no gzip tool";
    std::mt19937_64 random(19980104);
    testing::SeriesShape shape;
    shape.files = 12;
    shape.stations = 6;
    const testing::RandomSeries series = testing::random_series(random, shape);
    std::vector<std::string> paths = testing::write_series(folder_, series);
    // Every other file compressed, so that scans ahead decode ahead too.
    for (std::size_t k = 0; k < paths.size(); k += 2) {
        const std::string line = "gzip -1 -f " + paths[k];
        ASSERT_EQ(std::system(line.c_str()), 0);
        fs::rename(paths[k] + ".gz", paths[k]);
    }
    std::vector<GridPoint> requests;
    for (const testing::SeriesStation& station : series.stations) requests.push_back({station.i, station.j});

    // Threads are counted on a watcher of their own, started before the count begins.
    std::atomic<bool> watching = true;
    std::atomic<long long> most = 0;
    const long long before = threads_now() + 1;
    std::thread watcher([&] {
        while (watching) most = std::max(most.load(), threads_now());
    });
    // Scans that leave the rows in the files leave the compressed files to the caller.
    for (const auto& [jobs, rows_left] : {std::pair{1u, false}, {2u, false}, {3u, false}, {3u, true}}) {
        SCOPED_TRACE(std::to_string(jobs) + (rows_left ? " jobs, rows left in the files" : " jobs"));
        most = 0;
        {
            core::Executor executor(jobs);
            ReadAheadSettings settings;
            settings.jobs = jobs;
            settings.executor = &executor;
            settings.rows_left_in_files = rows_left;
            ReadAhead ahead(settings);
            FileScanner plain;
            for (std::size_t k = 0; k < paths.size(); ++k) {
                const std::size_t end = std::min(paths.size(), k + 1 + 4);
                const std::vector<std::string> upcoming(paths.begin() + std::ptrdiff_t(k + 1),
                                                        paths.begin() + std::ptrdiff_t(end));
                const FileScan got = ahead.scan(paths[k], requests, upcoming);
                EXPECT_EQ(difference(plain.scan(paths[k], requests, nullptr, settings.bound), got), "") << k;
            }
        }
        // A sanitizer may start a thread of its own.
        EXPECT_LE(most.load(), before + (jobs - 1) + 1);
    }
    watching = false;
    watcher.join();
}

}  // namespace
}  // namespace stationspec::input

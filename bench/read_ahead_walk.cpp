// A run's walk through a series of time-step files through the read-ahead, without the
// processing and the output: each file is asked for in order, with the names after it
// foreseen, and scanned for one station, which must be found in every file.
//
//   bench_read_ahead --jobs N --station I J [--repeat R] FILE [FILE ...]
//
// One warm-up walk, then R timed walks (default 5); prints the files of a walk, the
// median seconds of a walk and the scans served ahead. The walk's threads come from an
// executor of N jobs, as the run's do.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/executor.h"
#include "input/file_scan.h"
#include "input/read_ahead.h"

namespace {

using stationspec::input::FileOutcome;
using stationspec::input::StationOutcome;

int usage() {
    std::fprintf(stderr, "usage: bench_read_ahead --jobs N --station I J [--repeat R] FILE [FILE ...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned jobs = 1;
    int repeat = 5;
    stationspec::input::GridPoint station;
    std::vector<std::string> paths;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--jobs") == 0 && a + 1 < argc) {
            jobs = unsigned(std::max(1, std::atoi(argv[++a])));
        } else if (std::strcmp(argv[a], "--repeat") == 0 && a + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++a]));
        } else if (std::strcmp(argv[a], "--station") == 0 && a + 2 < argc) {
            station.ni = std::atoi(argv[++a]);
            station.nj = std::atoi(argv[++a]);
        } else if (argv[a][0] == '-') {
            return usage();
        } else {
            paths.emplace_back(argv[a]);
        }
    }
    if (paths.empty()) return usage();

    const stationspec::input::GridPoint requests[] = {station};
    std::vector<double> seconds;
    std::size_t taken_ahead = 0;
    for (int walk = 0; walk <= repeat; ++walk) {
        const auto start = std::chrono::steady_clock::now();
        stationspec::core::Executor executor(jobs);
        stationspec::input::ReadAheadSettings settings;
        settings.jobs = jobs;
        settings.executor = &executor;
        stationspec::input::ReadAhead ahead(settings);
        for (std::size_t k = 0; k < paths.size(); ++k) {
            const std::size_t foreseen = std::min(paths.size(), k + 1 + 2 * std::size_t(jobs));
            const std::span<const std::string> upcoming(paths.begin() + std::ptrdiff_t(k + 1),
                                                        paths.begin() + std::ptrdiff_t(foreseen));
            const stationspec::input::FileScan scan = ahead.scan(paths[k], requests, upcoming);
            if (scan.outcome != FileOutcome::scanned || scan.stations[0].outcome != StationOutcome::found) {
                std::fprintf(stderr, "bench_read_ahead: the station is not found in %s\n", paths[k].c_str());
                return 1;
            }
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (walk > 0) seconds.push_back(took.count());
        taken_ahead = ahead.scans_taken_ahead();
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("files %zu seconds %.6f taken_ahead %zu\n", paths.size(), seconds[seconds.size() / 2], taken_ahead);
    return 0;
}

#pragma once
// The end report of a run from the command line: how each station's run ended, and one
// total line. A run of many stations would bury a failure among thousands of lines, so
// beyond a few stations the orderly ends are counted by their kind and only the stations
// that failed are named; every station's line is given when asked for.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "app/progress.h"

namespace stationspec::app {

// Up to this many stations, each has its line.
inline constexpr std::size_t stations_listed = 20;

struct StationEnding {
    std::string output;  // the model spectrum file
    long steps = 0;      // time steps written
    std::string how;     // how its run ended, as in "end of window"
    bool failed = false;
    // What else its line says, as in "2 gaps kept"; none when empty. Not part of its kind.
    std::vector<std::string> notes;
};

// "1 station", "3 stations": a count with its noun, as every summary line gives it.
std::string counted(std::size_t count, const char* one, const char* many);

// "out/a.eng: 4 time steps, end of window", then the notes, each after "; "
std::string station_line(const StationEnding& ending);

// "3 stations, 12 time steps, 4 files, 1.2 MB in 0.3 s"
std::string total_line(std::size_t stations, long steps, const ReadCounts& counts);

std::vector<std::string> end_report(std::span<const StationEnding> endings, const ReadCounts& counts,
                                    bool every_station);

// A warning a station's run ended with.
struct StationWarning {
    std::string station;  // "station 2,3 (out/b.eng)"
    std::string kind;     // what the warnings of its kind share, as "the depth transform added energy"
    std::string text;     // the whole warning, the station's own figures in it
};

// Beyond stations_listed stations, the stations named for each kind of warning.
inline constexpr std::size_t warned_stations_named = 5;

// The warnings' lines for standard error. Up to stations_listed stations, or with every
// station asked for, each warning as it is; beyond, one line a kind, in the order first
// met: how many stations it concerns and the first warned_stations_named of them
// ("warning: 1133 stations: <kind>: station 1,1 (a.eng), ... and 1128 more"), so that
// thousands of stations do not bury the failures.
std::vector<std::string> warning_lines(std::span<const StationWarning> warnings, std::size_t stations,
                                       bool every_station);

}  // namespace stationspec::app

#pragma once
// What the program's arguments ask for: the dialogue (no arguments), a text to show (the
// usage, the version), a refused command line, or a scripted run of stations.
#include <string>
#include <variant>

#include "app/netcdf_command.h"
#include "app/series_run.h"

namespace stationspec::app {

struct DialogueRun {};

// Written to standard output; the program then ends with status 0.
struct ShownText {
    std::string text;
};

// One line for standard error, ending in a pointer to --help; the program ends with status 2.
struct RefusedCommandLine {
    std::string message;
};

// The stations of one time-step file, listed on standard output.
struct ListRequest {
    std::string path;
};

using CommandLine =
    std::variant<DialogueRun, ShownText, RefusedCommandLine, SeriesRequest, NetcdfStationList, LegacyDump, ListRequest>;

inline constexpr int refused_command_line_status = 2;

// The refusal of a request as the command line puts it: the reason, then the pointer to --help.
RefusedCommandLine refused_command_line(std::string reason);

// Reads the arguments, and a stations table if one is named; opens no other file.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace stationspec::app

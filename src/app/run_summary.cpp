/*
 * Turns the figures of a finished run into lines of text and returns them, leaving the printing to
 * the caller. Endings and warnings are condensed in the same way: a vector keeps the groups in the
 * order first met, while a map leads from a group's key to its index there. Small runs, and those
 * with every_station set, skip the grouping. No state outlives a call.
 */
#include "app/run_summary.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace stationspec::app {

// Only a count of exactly 1 takes the singular, so none reads "0 stations".
std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string station_line(const StationEnding& ending) {
    std::string line =
        ending.output + ": " + counted(std::size_t(ending.steps), "time step", "time steps") + ", " + ending.how;
    for (const std::string& note : ending.notes) line += "; " + note;
    return line;
}

std::string total_line(std::size_t stations, long steps, const ReadCounts& counts) {
    // MB here is a million bytes: 1,250,000 bytes at 0.5 s reads "1.2 MB in 0.50 s" or "1.3 MB",
    // as the library rounds.
    char figures[96];
    std::snprintf(figures, sizeof figures, ", %.1f MB in %.2f s", double(counts.text_bytes) / 1e6, counts.seconds);
    return counted(stations, "station", "stations") + ", " + counted(std::size_t(steps), "time step", "time steps") +
           ", " + counted(std::size_t(counts.files), "file", "files") + figures;
}

std::vector<std::string> end_report(std::span<const StationEnding> endings, const ReadCounts& counts,
                                    bool every_station) {
    std::vector<std::string> lines;
    long steps = 0;
    // Failed stations count too: the steps they wrote are in the total.
    for (const StationEnding& ending : endings) steps += ending.steps;
    if (every_station || endings.size() <= stations_listed) {
        for (const StationEnding& ending : endings) lines.push_back(station_line(ending));
    } else {
        // The orderly ends by their kind, in the order first met; then the failures, each named.
        std::vector<std::pair<std::string, std::size_t>> kinds;
        std::map<std::string, std::size_t> kind_of;
        std::size_t failures = 0;
        for (const StationEnding& ending : endings) {
            if (ending.failed) {
                ++failures;
                continue;
            }
            // The whole text of how is the key, so ends naming different files are different
            // kinds. A new key gets the index its entry is about to take: ends A, B, A give
            // indices 0, 1, 0 and counts 2 and 1.
            const auto [at, added] = kind_of.try_emplace(ending.how, kinds.size());
            if (added) kinds.emplace_back(ending.how, 0);
            ++kinds[at->second].second;
        }
        for (const auto& [how, count] : kinds) lines.push_back(counted(count, "station", "stations") + ": " + how);
        if (failures > 0) lines.push_back(counted(failures, "station", "stations") + " failed:");
        for (const StationEnding& ending : endings) {
            if (ending.failed) lines.push_back(station_line(ending));
        }
    }
    lines.push_back(total_line(endings.size(), steps, counts));
    return lines;
}

std::vector<std::string> warning_lines(std::span<const StationWarning> warnings, std::size_t stations,
                                       bool every_station) {
    std::vector<std::string> lines;
    // The limit is on the run's stations, not on those with warnings: one warning among 30
    // stations is still shown by its kind, without its own text.
    if (every_station || stations <= stations_listed) {
        for (const StationWarning& warning : warnings) lines.push_back(warning.station + ": warning: " + warning.text);
        return lines;
    }
    struct Kind {
        std::string kind;
        // Borrowed from the caller's warnings, which outlive this call.
        std::vector<const std::string*> stations;
    };
    std::vector<Kind> kinds;
    std::map<std::string, std::size_t> kind_of;
    for (const StationWarning& warning : warnings) {
        const auto [at, added] = kind_of.try_emplace(warning.kind, kinds.size());
        if (added) kinds.push_back({warning.kind, {}});
        // Only the last name is compared, so a station's warnings must come together, as
        // run_stations gives them.
        std::vector<const std::string*>& named = kinds[at->second].stations;
        // A station with two warnings of one kind counts once.
        if (named.empty() || *named.back() != warning.station) named.push_back(&warning.station);
    }
    for (const Kind& kind : kinds) {
        std::string line = "warning: " + counted(kind.stations.size(), "station", "stations") + ": " + kind.kind + ": ";
        // Seven stations give five names "and 2 more"; five or fewer give no tail.
        const std::size_t named = std::min(kind.stations.size(), warned_stations_named);
        for (std::size_t k = 0; k < named; ++k) line += (k > 0 ? ", " : "") + *kind.stations[k];
        if (named < kind.stations.size()) line += " and " + std::to_string(kind.stations.size() - named) + " more";
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace stationspec::app

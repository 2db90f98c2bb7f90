/*
 * Turns argc and argv into one way of running: the console dialogue, a text to show, a listing, a
 * dump to text files, a series request, or a refusal. CLI11 only stores what was typed in
 * TypedOptions, while OptionSet tells which options were typed; the conversions and checks come
 * afterwards, in the functions between. Those report a bad value by throwing RequestRefusal, which
 * parse_command_line catches and makes into one line of text. The order matters: the first file's
 * format decides which options are allowed, and the report's name is compared with the outputs
 * only once the stations are known.
 */
#include "app/command_line.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/completion.h"
#include "app/file_list.h"
#include "app/station_table.h"
#include "app/value_checks.h"
#include "core/quoted.h"
#include "formats/point_spectra.h"
#include "io/decompress.h"
#include "io/staged_file.h"
#include "netcdf/module_loader.h"
#include "netcdf/spectrum_series.h"
#include "output/file_identity.h"

namespace stationspec::app {

namespace {

// Serves the help, the version text and each refusal, so that the name is spelled once for them;
// the examples in the usage footer spell it out themselves.
constexpr std::string_view program_name = "stationspec";

using core::in_quotes;

// The options as typed, before their values are checked.
struct TypedOptions {
    // Numbers are kept as text too, so that a refusal can quote exactly what was typed and the
    // program's own parsers decide what counts as a number. An empty string may mean an option
    // left out or one typed with an empty value; given() tells the two apart.
    std::string first;
    std::vector<std::string> files;
    std::string files_from;
    std::string gaps;
    std::string century;
    std::string start;
    std::string end;
    std::string step;
    std::string station;
    std::string site;
    std::string near;
    std::string interpolate;
    std::string depth;
    std::string boundary_depth;
    std::string azimuth;
    std::string directions;
    std::string frequency_range;
    std::string output;
    std::string stations;
    std::string jobs;
    std::string progress;
    bool quiet = false;
    bool verbose = false;
    bool dry_run = false;
    bool netcdf_out = false;
    std::string list;
    std::string report;
    std::string dump_legacy;
    std::string completion;
};

// The parser's handles, one for each field of TypedOptions and under the same name. The CLI::App
// owns the options, so these pointers hold only as long as it does. A new option needs a field in
// both structs and a line in declare_options.
struct OptionSet {
    CLI::Option* first = nullptr;
    CLI::Option* files = nullptr;
    CLI::Option* files_from = nullptr;
    CLI::Option* gaps = nullptr;
    CLI::Option* century = nullptr;
    CLI::Option* start = nullptr;
    CLI::Option* end = nullptr;
    CLI::Option* step = nullptr;
    CLI::Option* station = nullptr;
    CLI::Option* site = nullptr;
    CLI::Option* near = nullptr;
    CLI::Option* interpolate = nullptr;
    CLI::Option* depth = nullptr;
    CLI::Option* boundary_depth = nullptr;
    CLI::Option* azimuth = nullptr;
    CLI::Option* directions = nullptr;
    CLI::Option* frequency_range = nullptr;
    CLI::Option* output = nullptr;
    CLI::Option* stations = nullptr;
    CLI::Option* jobs = nullptr;
    CLI::Option* progress = nullptr;
    CLI::Option* quiet = nullptr;
    CLI::Option* verbose = nullptr;
    CLI::Option* dry_run = nullptr;
    CLI::Option* netcdf_out = nullptr;
    CLI::Option* list = nullptr;
    CLI::Option* report = nullptr;
    CLI::Option* dump_legacy = nullptr;
    CLI::Option* completion = nullptr;
};

// Asks whether the option was typed at all, whatever its value: --report "" counts as given and is
// then refused for its empty name, where a look at the string alone would take it for left out.
bool given(const CLI::Option* option) { return option->count() > 0; }

// Binds each option to its field in typed. CLI11 keeps references to those fields and fills them
// during parse, so typed must outlive the parse and must not be moved before it.
OptionSet declare_options(CLI::App& app, TypedOptions& typed) {
    // Covers the options that take one text value: value_name is what the help shows after the
    // option's name, and group is the help heading it is listed under. Flags and the list of
    // --files are declared directly, since their targets are not strings.
    const auto add = [&](const char* name, std::string& target, const char* value_name, const char* help,
                         const char* group) {
        return app.add_option(name, target, help)->option_text(value_name)->group(group);
    };
    // The headings of the help, by which the options are grouped; they have no effect on which
    // options may be combined. That is checked in series_request and in parse_command_line.
    const char* const run = "The series";
    const char* const one = "One station";
    const char* const many = "Many stations";
    const char* const look = "A file's stations";
    OptionSet options;
    options.first = add("--first", typed.first, "PATH", "the first time-step spectrum file", run);
    // One word or more, with no upper limit (-1): the option takes the words that follow until the
    // next option, so a pattern expanded by the shell arrives as the whole series in its order.
    options.files =
        app.add_option("--files", typed.files, "the time-step files in the series' order, in place of --first")
            ->option_text("PATH...")
            ->expected(1, -1)
            ->group(run);
    options.files_from = add("--files-from", typed.files_from, "FILE",
                             "the time-step files listed in FILE, one path a line (- for standard input), in "
                             "place of --files; blank lines and # comments are skipped",
                             run);
    options.gaps = add("--gaps", typed.gaps, "fail|end|keep",
                       "with --files, a record beyond the step's stamp fails the station (default, status 1), ends "
                       "it in order, or is kept",
                       run);
    options.century = add("--century", typed.century, "CC",
                          "the century of the first record's two-digit year, as 19 (default: 19 for years 50-99, "
                          "20 for 00-49)",
                          run);
    options.start = add("--start", typed.start, "STAMP", "first time stamp written, yymmddhh (default 0)", run);
    options.end = add("--end", typed.end, "STAMP", "last time stamp written (default 99999999)", run);
    options.step = add("--step", typed.step, "HOURS", "hours from one file to the next, 1 or more", run);
    options.jobs = add("--jobs", typed.jobs, "N",
                       "threads at work at once, the run's own among them: scanning files ahead, converting a file's "
                       "stations, decoding compressed files ahead (default: one per core, or STATIONSPEC_JOBS)",
                       run);
    options.directions = add("--directions", typed.directions, "from|to",
                             "NetCDF input: the directions are those the waves come from or go to, over what the "
                             "files say",
                             run);
    options.frequency_range = add("--frequency-range", typed.frequency_range, "FMIN,FMAX",
                                  "NetCDF input: take only the frequencies from FMIN to FMAX Hz (at most 50)", run);
    options.dry_run = app.add_flag("--dry-run", typed.dry_run,
                                   "make the run's checks, show the files it would read (for --first, the names "
                                   "predicted that exist), the stations and their outputs, and end; nothing is "
                                   "written")
                          ->group(run);
    options.netcdf_out = app.add_flag("--netcdf", typed.netcdf_out,
                                      "also write each station's spectra and parameters as NAME.nc beside its "
                                      "three files (NetCDF; a table line's netcdf=no leaves its station out)")
                             ->group(run);
    options.report = add("--report", typed.report, "PATH", "write a JSON account of the run there at its end", run);
    options.station = add("--station", typed.station, "NI,NJ", "grid location, as in 118,11", one);
    options.site =
        add("--site", typed.site, "NAME",
            "point spectra: the station of that name (a whole number: its index), in place of --station", one);
    options.near = add("--near", typed.near, "LON,LAT",
                       "point spectra (NetCDF, WAVEWATCH III or SWAN text): the station nearest the position, in "
                       "place of --station",
                       one);
    options.interpolate = add("--interpolate", typed.interpolate, "nearest|idw",
                              "with --near (or near= lines): the nearest point (default), or the inverse-distance "
                              "weighted mean of the 4 nearest",
                              one);
    options.depth = add("--depth", typed.depth, "M", "station depth (m); NetCDF input: the file's by default", one);
    options.boundary_depth =
        add("--boundary-depth", typed.boundary_depth, "M", "seaward grid boundary depth (m); 0 skips (default)", one);
    options.azimuth =
        add("--azimuth", typed.azimuth, "DEG",
            "revised half-plane azimuth, 0 to 360 (360: north); 0 skips (default); NetCDF input: the grid's, required",
            one);
    options.output = add("--output", typed.output, "PATH", "model spectrum file, as in out/example.eng", one);
    options.stations = add("--stations", typed.stations, "FILE", "a table of stations, one a line (see below)", many);
    const char* const console = "The console";
    options.quiet = app.add_flag("-q,--quiet", typed.quiet, "show nothing but failures")->group(console);
    options.verbose =
        app.add_flag("-v,--verbose", typed.verbose, "show each next file name and every station's end")->group(console);
    options.progress =
        add("--progress", typed.progress, "auto|always|never",
            "the progress line on standard error: auto (on a terminal, the default), always or never", console);
    options.list = add("--list", typed.list, "FILE",
                       "list the records of a time-step file (tab-separated, one a line), or the stations of a "
                       "NetCDF file, and end",
                       look);
    options.dump_legacy = add("--dump-legacy", typed.dump_legacy, "FOLDER",
                              "write the records of the NetCDF --files as text time-step files into FOLDER, their "
                              "columns built at --azimuth, and end",
                              look);
    options.completion =
        add("--completion", typed.completion, "bash|zsh", "print the shell's completion script and end", console);
    return options;
}

// The options as the shells' completion scripts take them, from the parser's own list.
std::vector<CompletedOption> completed_options(const CLI::App& app) {
    // The list comes from the parser itself, so an option added in declare_options reaches the
    // completion scripts with no change here; the help and version flags are among them.
    std::vector<CompletedOption> completed;
    for (const CLI::Option* option : app.get_options()) {
        CompletedOption entry;
        // CLI11 holds the names without their dashes, so they are put back: "q" becomes "-q" and
        // "quiet" becomes "--quiet".
        for (const std::string& name : option->get_snames()) entry.names.push_back("-" + name);
        for (const std::string& name : option->get_lnames()) entry.names.push_back("--" + name);
        // An option with neither a short nor a long name is a positional one, which a completion
        // script could not offer by name.
        if (entry.names.empty()) continue;
        // A flag takes no value and has a least size of 0, so its value stays empty; for the
        // others the text is the one set by option_text, such as "HOURS" or "bash|zsh".
        if (option->get_type_size_min() > 0) entry.value = option->get_option_text();
        entry.description = option->get_description();
        completed.push_back(std::move(entry));
    }
    return completed;
}

// Shown by --help below the options. It repeats rules that are kept elsewhere, such as the table's
// columns, the output names and the exit statuses, so a change to one of those needs a change here
// as well.
constexpr std::string_view usage_footer =
    "Without arguments the program asks for every answer on the console, as it always has.\n"
    "The spectral table and the wave parameter series are named after the model spectrum\n"
    "file, with \"txt\" and \"dat\" in place of the three characters after the first \".\"\n"
    "of its own name (out/example.eng gives out/example.txt and out/example.dat).\n"
    "\n"
    "One station:\n"
    "  stationspec --first sjcspc199801010000.spc --step 6 --station 118,11 --depth 20 \\\n"
    "              --boundary-depth 10 --azimuth 190 --output out/example.eng\n"
    "\n"
    "WAVEWATCH III NetCDF point spectra, the station by name or nearest a position:\n"
    "  stationspec --files ww3.199801.nc ww3.199802.nc --step 3 --site 41008 \\\n"
    "              --azimuth 300 --output out/buoy.eng\n"
    "  stationspec --files ww3.199801.nc --step 3 --near -80.87,31.40 --azimuth 300 --output out/buoy.eng\n"
    "\n"
    "Many stations in one pass over the files:\n"
    "  stationspec --first sjcspc199801010000.spc --step 6 --stations stations.txt\n"
    "\n"
    "The stations of a file (ni nj stamp depth wind_speed wind_direction nf nd):\n"
    "  stationspec --list sjcspc199801010000.spc\n"
    "\n"
    "A stations table has one station a line, its values separated by blanks or commas;\n"
    "\"#\" starts a comment, blank lines are ignored:\n"
    "  # ni nj  depth  boundary_depth  azimuth  output\n"
    "  118 11   20     10              190      out/north.eng\n"
    "  120,14,  15.5,  0,              0,       out/south.eng\n"
    "For NetCDF input a line is site=NAME or near=LON,LAT, depth (\"-\" for the file's),\n"
    "boundary_depth and output; --azimuth serves every station:\n"
    "  # site or position  depth  boundary_depth  output\n"
    "  site=41008          -      10              out/buoy.eng\n"
    "  near=-80.9,31.4     15     0               out/near.eng\n"
    "\n"
    "On a terminal, standard error keeps one progress line (files, MB of text read, MB/s).\n"
    "Standard output shows each next file name (only with -v), then how each\n"
    "station's run ended (beyond 20 stations, counted by kind, the failed ones named) and\n"
    "one total line.\n"
    "\n"
    "Exit status: 0 when every station's run ended in order, 1 when one ended in a failure,\n"
    "2 when the command line or the stations table is refused, 130, 143 or 129 when stopped\n"
    "by SIGINT, SIGTERM or SIGHUP between time steps.\n";

// Converts an option's text or throws a refusal that quotes it. The name is given by the caller
// with its dashes, as it should stand at the start of the message.
std::int32_t whole_option(std::string_view name, const std::string& text) {
    const std::optional<std::int32_t> value = parse_whole_number(text);
    if (!value) throw RequestRefusal(std::string(name) + " " + in_quotes(text) + " is not a whole number");
    return *value;
}

// The counterpart of whole_option for depths and azimuths. It tells only whether the text is a
// number; ranges are checked by the callers, through refuse_depths and azimuth_fault.
float real_option(std::string_view name, const std::string& text) {
    const std::optional<float> value = parse_real(text);
    if (!value) throw RequestRefusal(std::string(name) + " " + in_quotes(text) + " is not a number");
    return *value;
}

// Works in two steps: the text must first be a whole number, then stamp_fault judges it as a
// stamp. It gets the text as well as the value because leading zeros are lost in the number:
// 00010100 becomes 10100.
core::TimeStamp stamp_option(std::string_view name, const std::string& text) {
    const core::TimeStamp value = whole_option(name, text);
    if (auto fault = stamp_fault(text, value, std::string(name) + " " + in_quotes(text)))
        throw RequestRefusal(fault->message);
    return value;
}

// Returns the word unchanged, so the request carries "from" or "to" as text. Only these exact
// lower-case words pass. Both the series run and the legacy dump use it.
std::string directions_option(const std::string& text) {
    if (text != "from" && text != "to") {
        throw RequestRefusal("--directions " + in_quotes(text) +
                             " is neither from (the waves come from them) nor to (they go to them)");
    }
    return text;
}

// The wording of the fault stands beside the parser as frequency_range_fault, so the message
// follows the parser's own rule rather than restating it here.
std::pair<float, float> frequency_range_option(const std::string& text) {
    const std::optional<std::pair<float, float>> range = parse_frequency_range(text);
    if (!range) throw RequestRefusal("--frequency-range " + in_quotes(text) + " " + std::string(frequency_range_fault));
    return *range;
}

// What a file that is no NetCDF file is, where it is one of those a NetCDF file is
// mistaken for: empty, or compressed.
std::optional<std::string> not_netcdf(const std::string& path) {
    // The error_code forms do not throw, so a name that cannot be looked at goes on to the next
    // test. The size is asked only of a regular file, since it has no meaning for a pipe or a
    // device.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) == 0 && !error) {
        return "is empty (0 bytes)";
    }
    unsigned char bytes[2] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives no answer here, and the caller goes on to its other
    // checks.
    if (file == nullptr) return std::nullopt;
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    // The two bytes 1f 8b begin every gzip stream. Requiring got == 2 keeps a file of one byte
    // from being judged on a byte that was never read.
    if (got == 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) {
        return "is gzip-compressed (a NetCDF file is read uncompressed: gunzip it first)";
    }
    return std::nullopt;
}

// The report is written at the end of the run: a name that is one of the run's files, or
// a folder that cannot take it, would lose it only then.
void refuse_report_path(const SeriesRequest& request) {
    namespace fs = std::filesystem;
    // Needs a request whose files and stations are already filled in, since the name is compared
    // with each of them. series_request calls it only when a report was asked for.
    const std::string& report = request.report_path;
    output::FileKeys keys;
    // Files are compared by FileKey rather than by the typed name. When the report's name yields
    // no key, is_own is false for every path and only the checks of the staging room and the
    // folder remain.
    const std::optional<output::FileKey> own = keys.key(report);
    const auto is_own = [&](const std::string& path) { return own && keys.key(path) == own; };
    const std::string named = "--report " + in_quotes(report);
    // For a listed series first_path is also the first entry of files, so a clash with that entry
    // is reported here and not by the loop below.
    if (is_own(request.first_path)) {
        throw RequestRefusal(named + " would overwrite the first time-step file; choose another name");
    }
    for (const std::string& file : request.files) {
        if (is_own(file)) {
            throw RequestRefusal(named + " would overwrite the time-step file " + in_quotes(file) +
                                 "; choose another name");
        }
    }
    // An empty name means that the run has no table, or below no list file (a list read from
    // standard input leaves it empty), so there is nothing to compare.
    if (!request.stations_table.empty() && is_own(request.stations_table)) {
        throw RequestRefusal(named + " would overwrite the stations table; choose another name");
    }
    if (!request.files_list.empty() && is_own(request.files_list)) {
        throw RequestRefusal(named + " would overwrite the list of files " + in_quotes(request.files_list) +
                             "; choose another name");
    }
    for (const StationRequest& station : request.stations) {
        // The message names the station by ni,nj, so that in a long table the user can find the
        // line whose output clashes.
        for (const std::string* output : station.output_files()) {
            if (is_own(*output)) {
                throw RequestRefusal(named + " is also an output of station " + std::to_string(station.ni) + "," +
                                     std::to_string(station.nj) + "; choose another name");
            }
        }
    }
    refuse_name_without_staging_room(report, named + ": ");
    // The folder tested is that of the target which staging_names gives, while the message below
    // shows the folder as it was typed, which is the one the user can recognise.
    const fs::path folder = fs::path(io::staging_names(report).target).parent_path();
    // Making a file in a folder takes both write and search permission, hence both flags. A bare
    // name such as run.json has an empty parent path, which stands for the current folder.
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
        // Saved at once, because building the paths and strings of the message may change errno.
        const int reason = errno;
        const fs::path typed_folder = fs::path(report).parent_path();
        throw RequestRefusal(named + ": its folder " + in_quotes(typed_folder.empty() ? "." : typed_folder.string()) +
                             " cannot be written (" + std::generic_category().message(reason) + ")");
    }
}

// A list names every file of the series: one that is not there (a pattern the shell left
// as typed, a slip in a name) would end the series early, in order, as if it were complete.
void refuse_missing_list_files(const std::vector<std::string>& files,
                               const std::function<std::string(std::size_t)>& subject) {
    // Stops at the first name that fails, in the order of the series. The subject is a function so
    // that the words for a file are built only when a message needs them.
    for (std::size_t k = 0; k < files.size(); ++k) {
        struct stat status {};
        // stat follows symbolic links, so a link whose target is gone is refused as a file that
        // does not exist.
        if (::stat(files[k].c_str(), &status) == 0) continue;
        // Kept before subject(k) runs, since the work of building its text may overwrite errno.
        const int reason = errno;
        throw RequestRefusal(
            subject(k) + (reason == ENOENT ? std::string(" does not exist")
                                           : " cannot be looked at (" + std::generic_category().message(reason) + ")"));
    }
}

// The series as a list of files, by --files or --files-from, and how a message names each.
struct SeriesList {
    // The option that gave the list. The subject takes an index counted from 0 and returns the
    // opening of a sentence, to which the caller adds a verb such as "does not exist".
    std::string option;
    std::vector<std::string> files;
    std::function<std::string(std::size_t)> subject;
};

// Returns nothing when neither option was typed, which leaves the caller to ask for --first or to
// refuse. The kind is the word for a file in messages: "time-step file" for a run, "NetCDF file"
// for a dump.
std::optional<SeriesList> series_list(const OptionSet& options, const TypedOptions& typed, std::string_view kind) {
    if (given(options.files) && given(options.files_from)) {
        throw RequestRefusal("--files and --files-from name the series two ways; give one");
    }
    if (given(options.files)) {
        // The function returned holds its own copies of the names and of the kind, so it stays
        // usable after this call whatever becomes of the arguments. For k = 2 its text begins
        // "--files: time-step file 3 of the list", counting from 1 for the reader.
        const std::vector<std::string> files = typed.files;
        const std::string what = std::string(kind);
        return SeriesList{"--files", files, [files, what](std::size_t k) {
                              return "--files: " + what + " " + std::to_string(k + 1) + " of the list, " +
                                     in_quotes(files[k]) + ",";
                          }};
    }
    if (!given(options.files_from)) return std::nullopt;
    if (typed.files_from.empty()) throw RequestRefusal("--files-from needs a file name, or - for standard input");
    // The list is shared with the function below because a std::function may be copied: the copies
    // then point to one FileList instead of repeating it. Reading "-" uses up standard input, so
    // this must run only once in a run.
    auto list = std::make_shared<const FileList>(read_file_list(typed.files_from, stdin));
    const std::string name = typed.files_from;
    return SeriesList{"--files-from", list->paths,
                      [list, name](std::size_t k) { return listed_file_subject(name, *list, k); }};
}

// Refuses an option that was left out; "what" says what the option stands for, often with an
// example. An option typed with an empty value passes here and is left to the check of its value.
void require(const CLI::Option* option, std::string_view what) {
    if (!given(option)) throw RequestRefusal(option->get_name() + " is needed: " + std::string(what));
}

// A NetCDF station: by --site or --near, its depth from the file unless given.

StationRequest netcdf_station(const OptionSet& options, const TypedOptions& typed) {
    // Refused before the test of --site and --near, so that someone who types the grid location of
    // a text series is told what to give instead.
    if (given(options.station)) {
        throw RequestRefusal(
            "--station names a grid point of text time-step files; for NetCDF input give "
            "--site NAME or --near LON,LAT");
    }
    // The two answers are equal when both options are given or when neither is; the message then
    // tells which of the two it was. Past this point exactly one is given, and the branch below
    // relies on that.
    if (given(options.site) == given(options.near)) {
        throw RequestRefusal(given(options.site) ? "--site and --near choose the station two ways; give one"
                                                 : "--site or --near is needed: the NetCDF station, by name or "
                                                   "nearest a position, as in --site 41008 or --near -80.87,31.40");
    }
    require(options.output, "the model spectrum file, as in --output out/example.eng");
    StationRequest station;
    if (given(options.site)) {
        station.netcdf.site = typed.site;
        // find_first_not_of finds nothing in an empty name and in one made of blanks, so both are
        // refused.
        if (station.netcdf.site.find_first_not_of(' ') == std::string::npos)
            throw RequestRefusal("--site needs a name");
    } else {
        station.netcdf.near = parse_position(typed.near);
        if (!station.netcdf.near) {
            throw RequestRefusal("--near " + in_quotes(typed.near) +
                                 " is not a position LON,LAT in degrees, as in -80.87,31.40");
        }
    }
    // Tells the run whether station_depth holds the user's value. When it is true the depth typed
    // is absent, and station_depth must not be taken for the answer.
    station.netcdf.depth_from_file = !given(options.depth);
    if (given(options.depth)) station.station_depth = real_option("--depth", typed.depth);
    if (given(options.boundary_depth)) station.boundary_depth = real_option("--boundary-depth", typed.boundary_depth);
    // The two depths can be checked together only when both are known here. With the depth left to
    // the file there is nothing yet to set against the boundary depth.
    if (!station.netcdf.depth_from_file) {
        refuse_depths(station.station_depth, station.boundary_depth, "", "--depth " + in_quotes(typed.depth),
                      "--boundary-depth " + in_quotes(typed.boundary_depth));
    }
    // Names the station's outputs from the one typed name: out/example.eng goes with
    // out/example.txt and out/example.dat. It has to come before write_netcdf_output, which
    // series_request calls on the finished station.
    name_outputs(station, typed.output, "--output: ");
    return station;
}

// Builds the station of a text series. Unlike netcdf_station it requires a depth, and it stores
// the azimuth in the station itself; for point spectra the azimuth belongs to the whole request.
StationRequest one_station(const OptionSet& options, const TypedOptions& typed) {
    // These would otherwise be passed over in silence, since nothing below reads them.
    for (const CLI::Option* option : {options.site, options.near}) {
        if (given(option)) throw RequestRefusal(option->get_name() + " chooses a station of NetCDF input");
    }
    require(options.station, "the grid location, as in --station 118,11 (or a table of stations by --stations)");
    require(options.depth, "the station depth in metres");
    require(options.output, "the model spectrum file, as in --output out/example.eng");
    StationRequest station;
    // "118,11" is cut at position 3 into "118" and "11", giving ni = 118 and nj = 11. Without a
    // comma both halves are left empty, so "118" alone gets the same refusal as a half that is no
    // number.
    const std::size_t comma = typed.station.find(',');
    const std::optional<std::int32_t> ni = comma == std::string::npos
                                               ? std::nullopt
                                               : parse_whole_number(std::string_view(typed.station).substr(0, comma));
    const std::optional<std::int32_t> nj = comma == std::string::npos
                                               ? std::nullopt
                                               : parse_whole_number(std::string_view(typed.station).substr(comma + 1));
    if (!ni || !nj) {
        throw RequestRefusal("--station " + in_quotes(typed.station) + " is not two whole numbers ni,nj, as in 118,11");
    }
    station.ni = *ni;
    station.nj = *nj;
    station.station_depth = real_option("--depth", typed.depth);
    if (given(options.boundary_depth)) station.boundary_depth = real_option("--boundary-depth", typed.boundary_depth);
    refuse_depths(station.station_depth, station.boundary_depth, "", "--depth " + in_quotes(typed.depth),
                  "--boundary-depth " + in_quotes(typed.boundary_depth));
    // Without the option the azimuth keeps the value StationRequest starts with, and the check is
    // left out.
    if (given(options.azimuth)) {
        station.azimuth = real_option("--azimuth", typed.azimuth);
        if (auto fault = azimuth_fault(station.azimuth, false, "--azimuth " + in_quotes(typed.azimuth)))
            throw RequestRefusal(fault->message);
    }
    name_outputs(station, typed.output, "--output: ");
    return station;
}

// Fields that no option touches keep the defaults of ConsoleOptions. It throws on options that
// contradict each other, and --list calls it for that check alone.
ConsoleOptions console_options(const OptionSet& options, const TypedOptions& typed) {
    ConsoleOptions console;
    if (typed.quiet && typed.verbose) throw RequestRefusal("--quiet and --verbose ask for opposite things; give one");
    if (typed.quiet) console.verbosity = Verbosity::quiet;
    if (typed.verbose) console.verbosity = Verbosity::verbose;
    if (given(options.progress)) {
        if (typed.progress == "auto") {
            console.progress = ProgressMode::automatic;
        } else if (typed.progress == "always") {
            console.progress = ProgressMode::always;
        } else if (typed.progress == "never") {
            console.progress = ProgressMode::never;
        } else {
            throw RequestRefusal("--progress " + in_quotes(typed.progress) + " is not auto, always or never");
        }
    }
    return console;
}

// The version, the formats of time-step file this build reads, and whether the NetCDF
// module is where the program looks for it (its file looked for, not loaded).
std::string version_text() {
    // The formats are fixed when the program is built, by the macros below, except for NetCDF,
    // which is added only if its module is found as the program runs.
    std::string formats = "plain text";
#ifdef STATIONSPEC_GZIP
    formats += ", gzip";
#endif
#ifdef STATIONSPEC_ZSTD
    formats += ", zstd";
#endif
#ifdef STATIONSPEC_XZ
    formats += ", xz";
#endif
#ifdef STATIONSPEC_BZIP2
    formats += ", bzip2";
#endif
    std::string points;
    // The separator goes before each name but the first, so the list has no comma at its start or
    // its end.
    for (const std::string& name : formats::format_names()) points += (points.empty() ? "" : ", ") + name;
    std::string module_line;
    // A build without the module adds no line about it. With it there are three answers: found at
    // a path, not looked for because there are no candidates, or missing, with the places that
    // were tried.
    if (netcdf::module_built()) {
        const std::vector<std::string> candidates = netcdf::module_candidates();
        const std::string module = netcdf::find_module(candidates);
        if (!module.empty()) {
            formats += ", NetCDF point spectra";
            std::string layouts;
            // Each layout brings its own trailing comma and blank because the names gathered above
            // are joined on after it; the module's layouts thus come first in the list.
            for (const char* name : netcdf::module_reader_names) layouts += std::string(name) + ", ";
            points = layouts + points;
            module_line = "\nNetCDF module: " + module;
        } else if (candidates.empty()) {
            module_line = "\nNetCDF module: not looked for (the program does not know its own path)";
        } else {
            std::string looked;
            for (const std::string& candidate : candidates) looked += (looked.empty() ? "" : " or ") + candidate;
            module_line = "\nNetCDF module: missing (no " + looked + "), so NetCDF files are not read";
        }
    }
    // The compression libraries are named, not opened: a run opens each at the first file
    // that needs it.
    const std::string libraries = io::opened_libraries();
    const std::string libraries_line =
        libraries.empty() ? "" : "\ncompression libraries: " + libraries + ", each opened at the first file it decodes";
    return std::string(program_name) + " " + STATIONSPEC_VERSION + "\nreads time-step files: " + formats +
           libraries_line + "\nreads point spectra: " + points + module_line;
}

// A NetCDF output is held open from the station's first step to its last (the library
// keeps its file, and about 1.5 MB of caches): a run writes at most 256, and no more than
// a quarter of the descriptors the process may open, the rest left to the scans and the
// text files kept open.
std::size_t most_netcdf_outputs() {
    // The bound is the smaller of 256 and a quarter of the soft limit: with 1024 descriptors both
    // are 256, with 400 the answer is 100. Without a limit, or when it cannot be read, 256 stands.
    constexpr std::size_t most = 256;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return most;
    return std::min(most, std::size_t(limit.rlim_cur / 4));
}

// The NetCDF output is written by the NetCDF module: without it nothing is begun.
void refuse_netcdf_outputs(const std::vector<StationRequest>& stations) {
    // Counts the stations instead of reading --netcdf, because a line of the table can ask for the
    // output with netcdf=yes or decline it with netcdf=no.
    const auto writes = [](const StationRequest& station) { return station.writes_netcdf; };
    const auto outputs = std::size_t(std::count_if(stations.begin(), stations.end(), writes));
    // A run with no NetCDF output needs neither the module nor the limit on open files, so nothing
    // further is asked of it.
    if (outputs == 0) return;
    if (const std::size_t most = most_netcdf_outputs(); outputs > most) {
        throw RequestRefusal(std::to_string(outputs) + " stations ask for the NetCDF output (--netcdf, netcdf=yes), " +
                             "where this run writes at most " + std::to_string(most) +
                             " (each is held open while the run goes on; at most 256, and a quarter of the open " +
                             "files allowed, ulimit -n): split the table, or leave stations out with netcdf=no");
    }
    if (!netcdf::module_built()) {
        throw RequestRefusal(
            "the NetCDF output (--netcdf, netcdf=yes) needs the NetCDF module, which is missing: "
            "this build was made without the NetCDF library");
    }
    // The module's file is only looked for here, which is enough to refuse before any work is
    // done. The test for a build without the module comes first, since its message names a
    // different cause.
    if (netcdf::find_module(netcdf::module_candidates()).empty()) {
        throw RequestRefusal(std::string("the NetCDF output (--netcdf, netcdf=yes) needs the NetCDF module, which "
                                         "is missing: ") +
                             netcdf::module_file_name() + " is not where the program looks for it");
    }
}

// Checks and converts everything for a run over a series, throwing at the first fault. The order
// is the series, its format, the values common to the run, the stations, and last the checks that
// need the whole request. Several steps read what earlier ones stored, so they cannot be moved
// freely.
SeriesRequest series_request(const OptionSet& options, const TypedOptions& typed) {
    if (given(options.first) && (given(options.files) || given(options.files_from))) {
        throw RequestRefusal(std::string(given(options.files) ? "--files" : "--files-from") +
                             " and --first name the series two ways; give one");
    }
    if (given(options.first) && typed.first == "-") {
        throw RequestRefusal(
            "--first - : standard input has no name to derive the next file's name from; give the series as a "
            "list, by --files or --files-from");
    }
    const std::optional<SeriesList> list = series_list(options, typed, "time-step file");
    const bool listed = list.has_value();
    // With --first the next names are derived from the first one, and no list exists for the rule
    // on gaps to act on.
    if (!listed && given(options.gaps))
        throw RequestRefusal("--gaps belongs to a series given by --files or --files-from");
    if (!listed) require(options.first, "the first time-step spectrum file, as in --first sjcspc199801010000.spc");
    // A reference into the list or into typed, both of which live to the end of this function. For
    // a list, the first file alone decides the format of the whole series.
    const std::string& first = listed ? list->files.front() : typed.first;
    if (first.empty()) throw RequestRefusal(listed ? "--files needs file names" : "--first needs a file name");
    // NetCDF files are told by their first bytes; a pipe or a device would lose what a
    // look takes from it, and a NetCDF file is always a regular file.
    std::error_code not_regular;
    // The error_code form makes a missing file simply not regular instead of throwing. Such a
    // name, like a pipe, is taken for a text time-step file and its bytes are left alone.
    const formats::Format format =
        std::filesystem::is_regular_file(first, not_regular) ? formats::recognise(first) : formats::Format::time_steps;
    // Stands for any kind of point spectra, WAVEWATCH III or SWAN text included, and not for
    // NetCDF files alone. Where the kind of file matters, as in the next test, format is asked
    // instead.
    const bool netcdf = format != formats::Format::time_steps;
    if (format == formats::Format::netcdf && !listed) {
        throw RequestRefusal("--first " + in_quotes(first) + " is a NetCDF file: give NetCDF series by --files");
    }
    if (!netcdf && (given(options.site) || given(options.near))) {
        // A file meant as NetCDF that does not start as one: say what it is.
        if (const std::optional<std::string> what = not_netcdf(first)) {
            throw RequestRefusal("the time-step file " + in_quotes(first) + " " + *what + ", and " +
                                 (given(options.site) ? "--site" : "--near") + " chooses a station of NetCDF input");
        }
    }
    // A real NetCDF file given by --first was refused above, so this is reached by the other point
    // spectra only, and the message names their format.
    if (netcdf && !listed) {
        throw RequestRefusal("--first " + in_quotes(first) + " is a file of " +
                             std::string(formats::format_name(format)) + ": give such a series by --files");
    }
    if (netcdf) require(options.azimuth, "the model grid's half-plane azimuth, for NetCDF input");
    require(options.step, "the hours from one time-step file to the next, as in --step 6");

    SeriesRequest request;
    // Set for both kinds of series; files stays empty when the series was given by --first.
    request.first_path = first;
    if (listed) request.files = list->files;
    // Kept so that the report cannot be written over the list itself. Standard input has no file
    // to protect, so "-" leaves the name empty.
    if (given(options.files_from) && typed.files_from != "-") request.files_list = typed.files_from;
    if (given(options.gaps)) {
        if (typed.gaps == "fail") {
            request.gaps = engine::GapRule::fail;
        } else if (typed.gaps == "end") {
            request.gaps = engine::GapRule::end;
        } else if (typed.gaps == "keep") {
            request.gaps = engine::GapRule::keep;
        } else {
            throw RequestRefusal("--gaps " + in_quotes(typed.gaps) + " is not fail, end or keep");
        }
    }
    if (given(options.century)) {
        // The option supplies what a two-digit year lacks, and would be at odds with times that
        // already carry their century.
        if (netcdf) {
            throw RequestRefusal("--century belongs to time-step files: point spectra (" +
                                 std::string(formats::format_name(format)) + ") carry their times' century");
        }
        const std::optional<std::int32_t> century = parse_whole_number(typed.century);
        // The value is the leading digits of the year and not the ordinal century: 19 for 1998.
        // The test of the optional comes first, since *century may be read only when the text was
        // a number.
        if (!century || *century < 1 || *century > 99) {
            throw RequestRefusal("--century " + in_quotes(typed.century) +
                                 " is not a century of two digits, as 19 for 1900 to 1999");
        }
        request.century = *century;
    }
    if (given(options.start)) request.start = stamp_option("--start", typed.start);
    if (given(options.end)) request.end = stamp_option("--end", typed.end);
    // A list of files is compared on full dates, as NetCDF times are: an end below the
    // start lies in the next century. A named series is compared on its stamps.
    if (!listed && request.start > request.end) {
        throw RequestRefusal("--start " + std::to_string(request.start) + " is after --end " +
                             std::to_string(request.end) + ": the window would hold no time step");
    }
    request.step_hours = whole_option("--step", typed.step);
    if (request.step_hours < 1) {
        // The dialogue's own words, so that both ways of running refuse a step alike.
        throw RequestRefusal("--step: time step must be at least 1 hour (the answer was " +
                             std::to_string(request.step_hours) +
                             " hours, which would name the same file again and again)");
    }
    if (given(options.jobs)) {
        const std::optional<std::int32_t> jobs = parse_whole_number(typed.jobs);
        // The value is known to be 1 or more before it becomes unsigned, where a negative number
        // would turn into a huge count of threads. Without the option request.jobs keeps its
        // default.
        if (!jobs || *jobs < 1)
            throw RequestRefusal("--jobs " + in_quotes(typed.jobs) + " is not a whole number of 1 or more");
        request.jobs = unsigned(*jobs);
    }

    request.console = console_options(options, typed);
    request.dry_run = typed.dry_run;
    if (given(options.report)) {
        if (typed.report.empty()) throw RequestRefusal("--report needs a file name");
        request.report_path = typed.report;
    }

    if (netcdf) {
        // One azimuth serves every station of point spectra, so it is stored in the request. The
        // option is known to be present, since require asked for it as soon as the format was
        // known.
        request.netcdf_azimuth = real_option("--azimuth", typed.azimuth);
        if (auto fault = azimuth_fault(*request.netcdf_azimuth, true, "--azimuth " + in_quotes(typed.azimuth)))
            throw RequestRefusal(fault->message);
        if (given(options.directions)) request.netcdf_directions = directions_option(typed.directions);
        if (given(options.frequency_range)) request.frequency_range = frequency_range_option(typed.frequency_range);
    } else {
        // A text time-step file holds its spectrum in the model's half plane already.
        for (const CLI::Option* option : {options.directions, options.frequency_range}) {
            if (given(option)) throw RequestRefusal(option->get_name() + " belongs to NetCDF input");
        }
    }
    if (given(options.stations)) {
        // The options that describe a single station and would compete with the lines of a table.
        // For point spectra the azimuth serves the whole table and is allowed, so its place holds
        // a null pointer, which the loop skips.
        const std::array<const CLI::Option*, 7> single = {options.station,
                                                          options.site,
                                                          options.near,
                                                          options.depth,
                                                          options.boundary_depth,
                                                          options.output,
                                                          netcdf ? nullptr : options.azimuth};
        for (const CLI::Option* option : single) {
            if (option != nullptr && given(option)) {
                throw RequestRefusal(option->get_name() + " belongs to a run of one station; with --stations " +
                                     "each line of the table gives it");
            }
        }
        // The format decides how a line is read (ni nj, or site= and near=), and --netcdf is
        // handed on as the wish for the whole table, which a line can overrule.
        request.stations = read_station_table(typed.stations, netcdf, typed.netcdf_out);
        request.stations_table = typed.stations;
    } else {
        // The branch follows the format found in the first file, not the options typed; each of
        // the two functions refuses the options that belong to the other.
        request.stations.push_back(netcdf ? netcdf_station(options, typed) : one_station(options, typed));
        if (typed.netcdf_out) write_netcdf_output(request.stations.back(), "--output: ");
    }
    // Placed after both ways of filling the stations, since it counts those that write NetCDF.
    refuse_netcdf_outputs(request.stations);
    if (given(options.interpolate)) {
        if (typed.interpolate != "nearest" && typed.interpolate != "idw") {
            throw RequestRefusal("--interpolate " + in_quotes(typed.interpolate) + " is neither nearest nor idw");
        }
        if (!netcdf)
            throw RequestRefusal("--interpolate belongs to point spectra, whose stations are chosen by position");
        bool near = false;
        for (StationRequest& station : request.stations) {
            // Only stations chosen by position are interpolated: in a table that mixes site= and
            // near= lines, idw leaves the site= stations as they are.
            station.netcdf.interpolate = typed.interpolate == "idw" && station.netcdf.near.has_value();
            near = near || station.netcdf.near.has_value();
        }
        // Applies to "nearest" as well as to "idw": the option is refused when no station of the
        // run was chosen by position.
        if (!near) throw RequestRefusal("--interpolate goes with --near (or near= lines): a station by position");
    }
    // The report's name can be compared with the outputs only now, with the stations of the table
    // or of the command line in place.
    if (!request.report_path.empty()) refuse_report_path(request);
    // Only a listed series is checked for missing files. In a series given by --first the later
    // names are predicted, and one that is not there is how the series ends.
    if (listed) refuse_missing_list_files(request.files, list->subject);
    return request;
}

// CLI11's words for the mistakes that it finds, put as this program puts its own.
std::string parse_error_text(const CLI::ParseError& error) {
    const std::string text = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // CLI11 names the option first: "--step: At Most 1 required but received 2".
        const std::string option = text.substr(0, text.find(':'));
        if (text.find("At Most") != std::string::npos) return option + " is given more than once";
        if (text.find("missing") != std::string::npos) return option + " needs a value";
    }
    return text;
}

RefusedCommandLine refused(std::string reason) { return refused_command_line(std::move(reason)); }

}  // namespace

// Gives every refusal the same frame: "stationspec: REASON (see stationspec --help)". Line breaks
// become blanks because part of the reason can be text the user typed or a message of CLI11, and
// the refusal must stay on one line.
RefusedCommandLine refused_command_line(std::string reason) {
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    return {std::string(program_name) + ": " + reason + " (see " + std::string(program_name) + " --help)"};
}

// Decides the kind of run in a fixed order: no arguments, help or version, mistakes of the parser,
// words left over, the forms that stand alone, and at last the series. Each stage returns its own
// type of CommandLine, and a RequestRefusal from the functions above ends as a returned refusal.
CommandLine parse_command_line(int argc, const char* const* argv) {
    if (argc <= 1) return DialogueRun{};

    CLI::App app(
        "Extracts one or many stations' directional wave spectra from a series of hindcast\n"
        "time-step files, and writes for each its model spectrum file, spectral table and\n"
        "wave parameter series.\n",
        std::string(program_name));
    app.set_help_flag("-h,--help", "show this text and end");
    // The text is given as a function, so the search for the NetCDF module is made only when the
    // version is asked for.
    app.set_version_flag("-V,--version", std::function<std::string()>(version_text),
                         "show the program's version and the formats it reads, and end");
    app.footer(std::string(usage_footer));
    // Words that CLI11 does not know are collected instead of raising its error, so that the
    // program can report them below in its own words.
    app.allow_extras();
    TypedOptions typed;
    const OptionSet options = declare_options(app, typed);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return ShownText{app.help()};
    } catch (const CLI::CallForVersion& version) {
        return ShownText{std::string(version.what()) + "\n"};
    } catch (const CLI::ParseError& error) {
        return refused(parse_error_text(error));
    }
    // The first word that is no option or value of one: the later ones may be its values.
    if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
        const std::string& extra = extras.front();
        if (!extra.starts_with("-")) return refused("unexpected argument " + extra);
        // The value is cut off so that only the name is shown: "--stepp=6" is reported as "unknown
        // option --stepp".
        return refused("unknown option " + extra.substr(0, extra.find('=')));
    }

    // The forms that stand on their own take the console's options and nothing else.
    const auto refuse_others = [&](const CLI::Option* form, std::initializer_list<const CLI::Option*> taken,
                                   std::string_view what) -> std::optional<RefusedCommandLine> {
        // Goes through the parser's own list, so an option added later is refused beside these
        // forms unless it is put in "taken". Only --quiet and --verbose pass for all of them.
        for (const CLI::Option* option : app.get_options()) {
            if (option == form || option == options.quiet || option == options.verbose || !given(option)) continue;
            if (std::find(taken.begin(), taken.end(), option) != taken.end()) continue;
            return refused(option->get_name() + " does not go with " + form->get_name() + ", which " +
                           std::string(what));
        }
        return std::nullopt;
    };
    try {
        if (given(options.completion)) {
            if (auto refusal = refuse_others(options.completion, {}, "only prints a completion script"))
                return *refusal;
            // The scripts are built from the same app that did the parsing, so they offer exactly
            // the options this program accepts.
            if (typed.completion == "bash") return ShownText{bash_completion(completed_options(app))};
            if (typed.completion == "zsh") return ShownText{zsh_completion(completed_options(app))};
            return refused("--completion " + in_quotes(typed.completion) + " is neither bash nor zsh");
        }
        if (given(options.list)) {
            if (typed.list.empty()) return refused("--list needs a file name");
            if (auto refusal = refuse_others(options.list, {}, "only lists the records of one file")) return *refusal;
            // Called only for its refusal of --quiet together with --verbose; the list itself does
            // not use the options it returns.
            static_cast<void>(console_options(options, typed));
            // A file of point spectra (NetCDF, or text told by its first line) lists its points.
            std::error_code not_regular;
            // The first bytes are read only from a regular file. A pipe would lose them, so it
            // goes to the list of time-step records with its content untouched.
            if (std::filesystem::is_regular_file(typed.list, not_regular) &&
                formats::recognise(typed.list) != formats::Format::time_steps) {
                return NetcdfStationList{typed.list};
            }
            return ListRequest{typed.list};
        }
        // These checks repeat those of series_request for the few options that a dump takes, with
        // the same functions and therefore the same messages.
        if (given(options.dump_legacy)) {
            if (auto refusal = refuse_others(
                    options.dump_legacy,
                    {options.files, options.files_from, options.azimuth, options.directions, options.frequency_range},
                    "only writes the NetCDF files' records as text time-step files")) {
                return *refusal;
            }
            LegacyDump dump;
            dump.folder = typed.dump_legacy;
            if (dump.folder.empty()) return refused("--dump-legacy needs a folder");
            dump.verbosity = console_options(options, typed).verbosity;
            require(options.azimuth, "the model grid's half-plane azimuth, for NetCDF input");
            dump.azimuth = real_option("--azimuth", typed.azimuth);
            if (auto fault = azimuth_fault(dump.azimuth, true, "--azimuth " + in_quotes(typed.azimuth)))
                throw RequestRefusal(fault->message);
            const std::optional<SeriesList> list = series_list(options, typed, "NetCDF file");
            // Without a list neither --files nor --files-from was given, so this require always
            // throws, and the lines below can use the list without a further test.
            if (!list) require(options.files, "the NetCDF files, in time order");
            dump.paths = list->files;
            if (given(options.directions)) dump.directions = directions_option(typed.directions);
            if (given(options.frequency_range)) dump.frequency_range = frequency_range_option(typed.frequency_range);
            refuse_missing_list_files(dump.paths, list->subject);
            return dump;
        }
        SeriesRequest request = series_request(options, typed);
        // Keeps the command line as it was typed, the program's own name included.
        request.arguments.assign(argv, argv + argc);
        return request;
    } catch (const RequestRefusal& refusal) {
        return refused(refusal.what());
    }
}

}  // namespace stationspec::app

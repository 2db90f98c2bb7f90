/*
 * Turns the text of a stations table into station requests and checks that their output files can
 * be made. The file is read whole, walked line by line, and each line is cut into values that are
 * views into that text, so the text must outlive the parse; the finished requests own their
 * strings. The first faulty line ends the parse with a RequestRefusal whose message starts with
 * the table's name and the line number, handed down as a prefix. The folder check works the other
 * way: it looks at the folders of the whole run and throws its findings together.
 */
#include "app/station_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "app/value_checks.h"
#include "core/quoted.h"
#include "io/owned_file.h"
#include "io/staged_file.h"
#include "output/file_identity.h"
#include "output/output_files.h"

namespace stationspec::app {

namespace {

namespace fs = std::filesystem;

using core::in_quotes;

// std::from_chars takes no "+" sign; a value written with one is the same value.
std::string_view without_plus(std::string_view text) {
    // "+5" becomes "5", but "+-5", "++5" and a lone "+" keep their sign, so that from_chars
    // refuses them.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }
// Unlike is_separator this leaves out the comma and takes in the CR, so the CR of a CRLF line end
// never becomes part of a value.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The values of one table line, its comment cut off. Blanks around a comma belong to the
// comma; two commas with nothing between them leave a value out, which is refused.
struct LineValues {
    // Views into the line that was split, valid only as long as its text is.
    std::vector<std::string_view> values;
    bool empty_value = false;
};

// Traced on "1, 2,,3": the first comma follows a value and is fine, the blank after it is skipped,
// and the second comma of the pair finds after_comma still set, which marks a value as missing.
// The values are then 1, 2 and 3 with empty_value true.
LineValues split_line(std::string_view line) {
    // The cut comes before any splitting, so a "#" cannot be part of an output name or a site
    // name.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    LineValues split;
    std::size_t at = 0;
    const auto skip_blanks = [&] {
        while (at < line.size() && is_blank(line[at])) ++at;
    };
    skip_blanks();
    bool after_comma = false;
    while (at < line.size()) {
        if (line[at] == ',') {
            // A comma before the first value leaves that value out just as a doubled comma does.
            if (after_comma || split.values.empty()) split.empty_value = true;
            after_comma = true;
            ++at;
            skip_blanks();
            continue;
        }
        // Here the character is neither a comma nor a blank, so the scan below takes at least one
        // character and the outer loop moves on.
        const std::size_t start = at;
        while (at < line.size() && !is_separator(line[at]) && !is_blank(line[at])) ++at;
        split.values.push_back(line.substr(start, at - start));
        after_comma = false;
        skip_blanks();
    }
    // A comma at the line's end, or just before its comment, promises a value that never comes.
    if (after_comma) split.empty_value = true;
    return split;
}

std::string table_line(std::string_view table_name, int line) {
    return "the stations table " + core::shortened(table_name) + ", line " + std::to_string(line);
}

std::string line_too_long(std::string_view table_name, int line) {
    return table_line(table_name, line) + ": the line is longer than 1 MiB (a station is " +
           "ni nj depth boundary_depth azimuth output)";
}

// A control character other than a tab, or a CR that is not the line's end: a NUL, say,
// would cut a name short where the system reads it, so two outputs that look apart could
// be one file.
std::optional<unsigned char> control_character(std::string_view line) {
    // Only one CR is taken off, so a table with CRLF line ends passes while a CR elsewhere in the
    // line is reported.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (const char c : line) {
        // Where char is signed, a byte of a UTF-8 name would be negative and pass for a control
        // character without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return byte;
    }
    return std::nullopt;
}

std::string byte_text(unsigned char byte) {
    constexpr char digits[] = "0123456789abcdef";
    // The high four bits give the first digit and the low four the second: byte 27 is 1 and 11,
    // written 0x1b.
    return std::string("0x") + digits[byte >> 4] + digits[byte & 0xf];
}

constexpr std::array<const char*, 6> column_names = {"ni", "nj", "depth", "boundary_depth", "azimuth", "output"};

// A NetCDF station's line: site=NAME or near=LON,LAT, then depth ("-" for the file's),
// boundary_depth and output; the run's --azimuth serves every station.
StationRequest parse_netcdf_line(const LineValues& split, const std::string& where) {
    // The caller has made sure that there is a first value and that it starts with site= or near=,
    // so whatever is not a site is a position.
    const std::string_view first = split.values.front();
    const bool by_site = first.starts_with("site=");
    // The comma of near=LON,LAT splits the position in two values.
    const std::size_t columns = by_site ? 4 : 5;
    if (split.values.size() != columns) {
        throw RequestRefusal(where + std::to_string(split.values.size()) + " values where a NetCDF station has " +
                             std::to_string(columns) + ": site=NAME or near=LON,LAT, then depth boundary_depth output");
    }
    StationRequest station;
    if (by_site) {
        // Both "site=" and "near=" are five characters long, hence the 5 here and in the position
        // below.
        station.netcdf.site = std::string(first.substr(5));
        if (station.netcdf.site.empty()) throw RequestRefusal(where + "site= needs a name");
    } else {
        // Puts back the comma that split_line took out: "near=4.5,52.1" arrives as "near=4.5" and
        // "52.1" and is parsed as "4.5,52.1". A blank in place of the comma gives the same result.
        const std::string position = std::string(first.substr(5)) + "," + std::string(split.values[1]);
        station.netcdf.near = parse_position(position);
        if (!station.netcdf.near) {
            throw RequestRefusal(where + "near=" + position + " is not a position LON,LAT in degrees");
        }
    }
    // Depth, boundary_depth and output are the last three values in both forms, so depth is at
    // index 1 after a site and at index 2 after a position.
    const std::size_t at = columns - 3;
    const auto real = [&](std::size_t column, const char* name) {
        const std::optional<float> value = parse_real(split.values[column]);
        if (!value) throw RequestRefusal(where + name + " " + in_quotes(split.values[column]) + " is not a number");
        return *value;
    };
    // With "-" the station depth is not known yet, so the pair of depths cannot be checked here;
    // boundary_depth only has to be a number.
    station.netcdf.depth_from_file = split.values[at] == "-";
    if (!station.netcdf.depth_from_file) station.station_depth = real(at, "depth");
    station.boundary_depth = real(at + 1, "boundary_depth");
    if (!station.netcdf.depth_from_file) {
        refuse_depths(station.station_depth, station.boundary_depth, where, "depth " + in_quotes(split.values[at]),
                      "boundary_depth " + in_quotes(split.values[at + 1]));
    }
    name_outputs(station, std::string(split.values[at + 2]), where);
    return station;
}

StationRequest parse_station_fields(const LineValues& split, const std::string& where, bool netcdf);

// A station line may end in netcdf=yes (or netcdf=no), which asks for its NetCDF output.
StationRequest parse_station_line(LineValues split, const std::string& where, bool netcdf, bool netcdf_out) {
    std::optional<bool> writes_netcdf;
    // Only the last value is looked at; a netcdf= elsewhere in the line counts as an ordinary
    // value and is refused or misplaced by the column checks.
    if (!split.values.empty() && split.values.back().starts_with("netcdf=")) {
        const std::string_view value = split.values.back().substr(7);
        if (value != "yes" && value != "no") {
            throw RequestRefusal(where + in_quotes(split.values.back()) + " is not netcdf=yes or netcdf=no");
        }
        writes_netcdf = value == "yes";
        split.values.pop_back();
    }
    StationRequest station = parse_station_fields(split, where, netcdf);
    // The line's own word wins over the run's setting, so netcdf=no turns the output off even when
    // netcdf_out is true. This comes after the fields are parsed, since the NetCDF name is made
    // from the model spectrum path.
    if (writes_netcdf.value_or(netcdf_out)) write_netcdf_output(station, where);
    return station;
}

StationRequest parse_station_fields(const LineValues& split, const std::string& where, bool netcdf) {
    const bool netcdf_line = !split.values.empty() &&
                             (split.values.front().starts_with("site=") || split.values.front().starts_with("near="));
    // A missing value takes precedence over the wrong form of line: in ",near=4,52" the columns
    // cannot be trusted, so both form tests stand aside and the line reaches the missing-value
    // refusal below.
    if (netcdf != netcdf_line && !split.empty_value) {
        throw RequestRefusal(where + (netcdf ? "a NetCDF series takes its stations as site=NAME or near=LON,LAT"
                                             : "site= and near= choose stations of NetCDF input"));
    }
    if (netcdf && !split.empty_value) return parse_netcdf_line(split, where);
    if (split.empty_value) {
        throw RequestRefusal(where + "a value is missing between two commas (a station is " +
                             "ni nj depth boundary_depth azimuth output)");
    }
    // The lambdas below index split.values without a bounds check, which this count makes
    // possible.
    if (split.values.size() != column_names.size()) {
        throw RequestRefusal(where + std::to_string(split.values.size()) +
                             " values where a station has 6: ni nj depth boundary_depth azimuth output");
    }
    const auto whole = [&](std::size_t column) {
        const std::optional<std::int32_t> value = parse_whole_number(split.values[column]);
        if (!value) {
            throw RequestRefusal(where + column_names[column] + " " + in_quotes(split.values[column]) +
                                 " is not a whole number");
        }
        return *value;
    };
    const auto real = [&](std::size_t column) {
        const std::optional<float> value = parse_real(split.values[column]);
        if (!value) {
            throw RequestRefusal(where + column_names[column] + " " + in_quotes(split.values[column]) +
                                 " is not a number");
        }
        return *value;
    };
    StationRequest station;
    station.ni = whole(0);
    station.nj = whole(1);
    station.station_depth = real(2);
    station.boundary_depth = real(3);
    station.azimuth = real(4);
    // With whole_circle false an azimuth of 0 is accepted here; what kind of spectra the file
    // holds is not known from the table.
    if (auto fault =
            azimuth_fault(station.azimuth, false, where + column_names[4] + " " + in_quotes(split.values[4]))) {
        throw RequestRefusal(fault->message);
    }
    const auto named = [&](std::size_t column) {
        return std::string(column_names[column]).append(" ").append(in_quotes(split.values[column]));
    };
    refuse_depths(station.station_depth, station.boundary_depth, where, named(2), named(3));
    name_outputs(station, std::string(split.values[5]), where);
    return station;
}

}  // namespace

// The number must take up the whole text, so "12x", "12.5" and the empty text give nothing, and so
// does a value beyond 32 bits, which from_chars reports as out of range.
std::optional<std::int32_t> parse_whole_number(std::string_view text) {
    text = without_plus(text);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<float> parse_real(std::string_view text) {
    text = without_plus(text);
    float value = 0.0f;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars also reads "inf" and "nan" as numbers, so the finite test is what keeps them out.
    // A value too large for a float, such as 1e39, already fails with an error.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Splits at the first comma and allows no blanks: the upper bound of "0.04, 0.5" starts with a
// space and the one of "0.04,0.5,1" holds a second comma, so both are refused. Equal bounds are
// accepted.
std::optional<std::pair<float, float>> parse_frequency_range(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::optional<float> low = parse_real(text.substr(0, comma));
    const std::optional<float> high = parse_real(text.substr(comma + 1));
    if (!low || !high || !(*low > 0.0f) || !(*high >= *low)) return std::nullopt;
    return std::pair{*low, *high};
}

std::optional<std::pair<double, double>> parse_position(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto real = [](std::string_view part) -> std::optional<double> {
        part = without_plus(part);
        double value = 0.0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || end != part.data() + part.size() || !std::isfinite(value)) return std::nullopt;
        return value;
    };
    const std::optional<double> longitude = real(text.substr(0, comma));
    const std::optional<double> latitude = real(text.substr(comma + 1));
    // Only the latitude has a range; a longitude of 370 passes as long as it is finite.
    if (!longitude || !latitude || *latitude < -90.0 || *latitude > 90.0) return std::nullopt;
    return std::pair{*longitude, *latitude};
}

OutputPaths derive_output_paths(std::string_view eng_path) {
    const std::optional<std::size_t> dot = output::file_type_dot(eng_path);
    const std::string refused = "the model spectrum file name " + in_quotes(eng_path) + " ";
    if (!dot) {
        throw RequestRefusal(refused +
                             "needs a \".\" in the file's own name, as in \"out.eng\": the spectral table and "
                             "series files are named by putting \"txt\" and \"dat\" after it");
    }
    // A type shorter than three characters is written over as the dialogue's blank-filled
    // name is, so "out.e" gives "out.txt".
    const std::string_view type = eng_path.substr(*dot + 1, 3);
    // Only the first three characters after the dot are compared, since those are the ones
    // replaced: "out.txt2" is refused like "out.txt", because its table would replace those same
    // characters with themselves.
    if (type == "txt" || type == "dat") {
        const bool table = type == "txt";
        throw RequestRefusal(refused + "already has " + in_quotes(type) +
                             " after its \".\", so it would also name the " +
                             (table ? "spectral table" : "wave parameter series") +
                             " file; choose another, such as one ending in \".eng\"");
    }
    return {output::with_file_type(eng_path, *dot, "txt"), output::with_file_type(eng_path, *dot, "dat")};
}

void refuse_name_without_staging_room(const std::string& path, const std::string& refusal_prefix) {
    const fs::path typed(path);
    // The limit holds for a single name within a folder, so the folders of the path are left out
    // of the count.
    const std::string own = typed.filename().string();
    // A bare file name has an empty parent path, which pathconf could not look up.
    const fs::path folder = typed.has_parent_path() ? typed.parent_path() : fs::path(".");
    // A folder that is not there yet takes the system's usual limit; its own check names it.
    const long folder_limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 both on an error and where the folder sets no limit; either way NAME_MAX
    // stands in.
    const std::size_t longest = folder_limit > 0 ? std::size_t(folder_limit) : std::size_t(NAME_MAX);
    if (own.size() + io::staged_name_room <= longest) return;
    throw RequestRefusal(refusal_prefix + "the file name " + in_quotes(own) + " has " + std::to_string(own.size()) +
                         " characters, which leaves no room for its staged name \".NAME.part\" within the " +
                         std::to_string(longest) + " a name may have there; choose a name of at most " +
                         std::to_string(longest - io::staged_name_room) + " characters");
}

void name_outputs(StationRequest& station, std::string eng_path, const std::string& refusal_prefix) {
    station.eng_path = std::move(eng_path);
    // derive_output_paths knows only the path, so its refusal is caught and thrown again with the
    // option or table line in front. The staging check takes the prefix itself and stays outside
    // the try, or the prefix would appear twice.
    try {
        OutputPaths paths = derive_output_paths(station.eng_path);
        station.txt_path = std::move(paths.txt_path);
        station.dat_path = std::move(paths.dat_path);
    } catch (const RequestRefusal& refusal) {
        throw RequestRefusal(refusal_prefix + refusal.what());
    }
    // The three names differ only in their letters, so they are as long as one another.
    refuse_name_without_staging_room(station.eng_path, refusal_prefix);
}

// Call this after name_outputs, which stores the path that the NetCDF name is made from. A name no
// longer than that path needs no second length check, as the path has passed it.
void write_netcdf_output(StationRequest& station, const std::string& refusal_prefix) {
    station.writes_netcdf = true;
    // The model spectrum path has its "." (name_outputs refuses one without).
    station.nc_path = output::netcdf_output_path(station.eng_path, *output::file_type_dot(station.eng_path));
    // "nc" is longer than a type of one letter.
    if (station.nc_path.size() > station.eng_path.size()) {
        refuse_name_without_staging_room(station.nc_path, refusal_prefix);
    }
}

// Works in two passes: the first collects the output paths so that their folders can be listed
// together, the second groups the files by real folder. A folder is examined once, when its first
// file comes up, and later files only raise its count.
void refuse_unwritable_output_folders(std::span<const StationRequest> stations) {
    struct Folder {
        std::string first_file;
        std::size_t files = 0;
        std::optional<std::string> fault;
    };
    // The map finds a folder by name, and order keeps the messages in the sequence of the stations
    // instead of the alphabet.
    std::map<std::string, Folder> folders;
    std::vector<std::string> order;  // the folders as the stations first name them
    std::vector<std::string> outputs;
    for (const StationRequest& station : stations) {
        for (const std::string* output : station.output_files()) outputs.push_back(*output);
    }
    const output::ListedFolders listed(outputs);
    for (const StationRequest& station : stations) {
        for (const std::string* output : station.output_files()) {
            // The file is made in the folder its symlinks lead to; a name not there is no symlink.
            const io::StagingNames names =
                listed.may_exist(*output) ? io::staging_names(*output) : io::staging_names_beside(*output);
            std::string folder = fs::path(names.target).parent_path().string();
            // A bare output name has no parent path; it belongs to the current folder.
            if (folder.empty()) folder = ".";
            auto [place, added] = folders.try_emplace(folder);
            if (added) {
                order.push_back(folder);
                place->second.first_file = *output;
                struct stat status {};
                if (::stat(folder.c_str(), &status) != 0) {
                    place->second.fault = errno == ENOENT
                                              ? "does not exist"
                                              : "cannot be looked at (" + std::string(std::strerror(errno)) + ")";
                } else if (!S_ISDIR(status.st_mode)) {
                    place->second.fault = "is not a folder";
                } else if (::access(folder.c_str(), W_OK | X_OK) != 0) {
                    // Making a file in a folder takes search permission as well as write
                    // permission, so both are asked for.
                    place->second.fault = "cannot be written (" + std::string(std::strerror(errno)) + ")";
                }
            }
            ++place->second.files;
        }
    }
    std::vector<std::string> messages;
    for (const std::string& name : order) {
        const Folder& folder = folders.at(name);
        if (!folder.fault) continue;
        std::string message =
            "the output folder " + in_quotes(name) + " " + *folder.fault + ", for " + in_quotes(folder.first_file);
        // The count includes the file already named, so three files in one missing folder read as
        // the first "and 2 more output files".
        if (folder.files > 1) message += " and " + std::to_string(folder.files - 1) + " more output files";
        messages.push_back(std::move(message));
    }
    if (!messages.empty()) throw RequestRefusals(std::move(messages));
}

std::vector<TableStation> parse_station_table(std::string_view text, std::string_view table_name, bool netcdf,
                                              bool netcdf_out) {
    std::vector<TableStation> stations;
    int line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without an LF takes the rest of the text and ends the loop, and an LF at the
        // very end adds no empty line after it.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.size() > longest_table_line) throw RequestRefusal(line_too_long(table_name, line_number));
        const std::string where = table_line(table_name, line_number) + ": ";
        // Looks at the raw line before the comment is cut off, so a control character inside a
        // comment is refused too.
        if (const std::optional<unsigned char> byte = control_character(line)) {
            throw RequestRefusal(where + "a control character (byte " + byte_text(*byte) +
                                 ") in the line; a table holds only text");
        }
        const LineValues split = split_line(line);
        // Blank and comment lines are passed over but keep their place in the numbering. A line
        // holding just a comma has no values either, yet it goes on to be refused for the missing
        // one.
        if (split.values.empty() && !split.empty_value) continue;
        stations.push_back({line_number, parse_station_line(split, where, netcdf, netcdf_out)});
    }
    return stations;
}

namespace {

std::string read_table_text(const std::string& table_path) {
    const auto cannot_read = [&](int reason) {
        return RequestRefusal("the stations table " + in_quotes(table_path) + " cannot be read" +
                              (reason != 0 ? " (" + std::generic_category().message(reason) + ")" : std::string()));
    };
    // Cleared so that a failure which sets no errno is reported without a reason instead of with a
    // stale one.
    errno = 0;
    const io::OwnedFile file(std::fopen(table_path.c_str(), "rb"));
    if (!file) throw cannot_read(errno);
    struct stat status {};
    // Opening a folder for reading can succeed, so the open file itself is asked what it is.
    if (::fstat(::fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
        throw RequestRefusal("the stations table " + in_quotes(table_path) + " is a folder, not a file");
    }
    std::string content;
    std::array<char, 64 * 1024> block{};
    int line_number = 1;
    // Kept across blocks, because a line may start in one block and end in the next.
    std::size_t line_length = 0;  // of the line being read, so far
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        // A short block is not taken as the end; only an empty read is, and ferror then tells the
        // end of the file from a read error.
        if (got == 0) {
            if (std::ferror(file.get())) throw cannot_read(errno);
            return content;
        }
        for (const char c : std::string_view(block.data(), got)) {
            if (c == '\n') {
                ++line_number;
                line_length = 0;
            } else if (++line_length > longest_table_line) {
                throw RequestRefusal(line_too_long(table_path, line_number));
            }
        }
        // Tested before the append, so the text held never grows beyond the limit.
        if (content.size() + got > largest_table) {
            throw RequestRefusal("the stations table " + in_quotes(table_path) +
                                 " is larger than 256 MiB; no table of stations is that large");
        }
        content.append(block.data(), got);
    }
}

}  // namespace

std::vector<StationRequest> read_station_table(const std::string& table_path, bool netcdf, bool netcdf_out) {
    // The text read is a temporary that lives until this statement ends, which is long enough for
    // the views taken of it.
    const std::vector<TableStation> table =
        parse_station_table(read_table_text(table_path), table_path, netcdf, netcdf_out);
    // A table of only blank lines and comments parses without fault and ends here.
    if (table.empty()) throw RequestRefusal(core::shortened(table_path) + ": no station in the table");
    std::vector<StationRequest> stations;
    for (const TableStation& entry : table) {
        stations.push_back(entry.station);
        stations.back().named_by = table_line(table_path, entry.line);
    }
    return stations;
}

}  // namespace stationspec::app

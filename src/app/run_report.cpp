/*
 * Gathers what a run did into one JSON report and puts it in place as a whole file.
 * reported_station copies a station's results out of its run, and depth_transform_warnings words
 * what its depth transform did to the energy. report_json walks the finished account and feeds the
 * Json writer, which places commas and escapes by itself, so the calls must come in the order the
 * text is to have. write_report builds the whole text first, then stages, syncs and commits it,
 * discarding the staged file if the write or the sync fails.
 */
#include "app/run_report.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>

#include "core/calendar.h"
#include "core/failure.h"
#include "core/number_text.h"
#include "io/staged_file.h"
#include "netcdf/spectrum_series.h"
#include "spectral/bins.h"
#include "spectral/depth.h"

namespace stationspec::app {

namespace {

// The length of the UTF-8 sequence that starts text at k, or 0 where the bytes there are
// not one (a Latin-1 folder name, say): overlong forms, surrogates and values past
// U+10FFFF are not.
std::size_t utf8_sequence(std::string_view text, std::size_t k) {
    // Read as unsigned, since a plain char may be signed and bytes from 0x80 up would then compare
    // as negative.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned lead = byte(k);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Bounds for the second byte alone; the later ones may be anything from 0x80 to 0xBF.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    // C0 and C1 could only start overlong forms, and 80 to BF only continue a sequence, so all of
    // them fall through to the 0 below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 followed by less than A0 would be overlong, and ED followed by more than 9F a
        // surrogate: ED A0 80 is refused at its second byte.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same for four bytes: F0 below 90 is overlong, and F4 above 8F lies past U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (k + length > text.size()) return 0;
    for (std::size_t n = 1; n < length; ++n) {
        const unsigned next = byte(k + n);
        if (next < (n == 1 ? low : 0x80) || next > (n == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

// Steps from sequence to sequence and stops at the first bad byte. An empty text is valid.
bool valid_utf8(std::string_view text) {
    for (std::size_t k = 0; k < text.size();) {
        const std::size_t length = utf8_sequence(text, k);
        if (length == 0) return false;
        k += length;
    }
    return true;
}

// Three bytes make a 24-bit group, written as four digits of 6 bits each. A short last group is
// filled with zero bits and padded: the single byte "M" (0x4D) gives the group 0x4D0000, the
// digits 19 and 16, and so "TQ==".
std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t k = 0; k < bytes.size(); k += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - k);
        std::uint32_t group = 0;
        for (std::size_t n = 0; n < 3; ++n) {
            group = (group << 8) | (n < left ? static_cast<unsigned char>(bytes[k + n]) : 0u);
        }
        for (std::size_t n = 0; n < 4; ++n) {
            // With left bytes in the group, left + 1 digits carry data; the others are padding.
            text.push_back(n <= left ? digits[(group >> (18 - 6 * n)) & 0x3F] : '=');
        }
    }
    return text;
}

// JSON text, written value by value; commas go between the members of an object or array.
class Json {
public:
    // first_ says that the next item needs no comma. A fresh bracket sets it, so its first member
    // follows directly.
    void open(char bracket) {
        separate();
        text_.push_back(bracket);
        first_ = true;
    }
    void close(char bracket) {
        text_.push_back(bracket);
        // The closed object or array is itself an item of the one around it, so whatever comes
        // next there needs a comma, even when the closed one was empty.
        first_ = false;
    }
    void key(std::string_view name) {
        separate();
        quoted(name);
        text_.push_back(':');
        // The value after the colon must not get a comma. Writing it clears the flag again, so the
        // next key does get one.
        first_ = true;
    }
    void value(std::string_view text) {
        separate();
        quoted(text);
    }
    // Without this overload a string literal would go to the bool one, since a pointer turns into
    // a bool more readily than into a string_view, and "true" would be written.
    void value(const char* text) { value(std::string_view(text)); }
    // Needed because a std::string converts equally well to string_view and to optional, which
    // would make the call ambiguous.
    void value(const std::string& text) { value(std::string_view(text)); }
    void value(const std::optional<std::string>& text) {
        if (text) {
            value(std::string_view(*text));
        } else {
            null();
        }
    }
    void value(bool flag) { raw(flag ? "true" : "false"); }
    void value(std::int64_t number) { raw(std::to_string(number)); }
    void value(std::uintmax_t number) { raw(std::to_string(number)); }
    void value(int number) { value(std::int64_t(number)); }
    void value(double number) {
        // JSON has no text for NaN or infinity, so both become null.
        if (!std::isfinite(number)) return null();
        char digits[32];
        raw(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, number).ptr));
    }
    // A single-precision value in its shortest text, which reads back as the same float.
    void value(float number) {
        if (!std::isfinite(number)) return null();
        char digits[32];
        // Widened to double first, 0.1f would come out as 0.10000000149011612; as a float it is
        // "0.1".
        raw(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, number).ptr));
    }
    void null() { raw("null"); }

    template <typename T>
    void member(std::string_view name, const T& content) {
        key(name);
        value(content);
    }
    // A path is written as a plain string, so that jq and every JSON reader take it; one
    // that is not valid UTF-8 has U+FFFD in place of each bad byte, and its exact bytes
    // in base64 beside it, under the name with "_bytes" after it.
    void path_member(std::string_view name, std::string_view path) {
        member(name, path);
        // The extra member appears only for a path that is not UTF-8, so its presence tells a
        // reader that the plain string is not exact.
        if (!valid_utf8(path)) member(std::string(name) + "_bytes", base64(path));
    }

    // Moves the text out, so the writer is finished after this call.
    std::string take() { return std::move(text_) + "\n"; }

private:
    // Called once before each key and each value. It also clears first_, so two calls for one item
    // would put in a stray comma.
    void separate() {
        if (!first_) text_.push_back(',');
        first_ = false;
    }
    void raw(std::string_view text) {
        separate();
        text_.append(text);
    }
    // Adds the quotes and escapes but no comma, which is left to the callers. What comes out is
    // valid UTF-8 whatever bytes go in.
    void quoted(std::string_view text) {
        text_.push_back('"');
        for (std::size_t k = 0; k < text.size(); ++k) {
            const char c = text[k];
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x80) {
                const std::size_t length = utf8_sequence(text, k);
                if (length == 0) {
                    // Only this one byte is replaced and the scan goes on at the next, so two bad
                    // bytes in a row give two marks.
                    text_.append("\xEF\xBF\xBD");  // U+FFFD
                } else {
                    text_.append(text.substr(k, length));
                    // The loop adds the last 1 itself; a three-byte sequence moves k on by 2 here.
                    k += length - 1;
                }
            } else if (c == '"' || c == '\\') {
                text_.push_back('\\');
                text_.push_back(c);
            } else if (byte < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(byte));
                text_.append(escape);
            } else {
                text_.push_back(c);
            }
        }
        text_.push_back('"');
    }

    std::string text_;
    bool first_ = true;
};

std::optional<std::string> stamp_text(int steps, core::TimeStamp stamp) {
    // The count serves only to tell whether a stamp exists at all; a station that wrote no step
    // gets null instead of a meaningless stamp.
    if (steps == 0) return std::nullopt;
    const std::array<char, 8> digits = core::stamp_digits(stamp);
    return std::string(digits.data(), digits.size());
}

std::optional<std::string> date_text(int steps, const core::CalendarHour& date) {
    if (steps == 0) return std::nullopt;
    return core::iso_date(date);
}

std::string utc_text(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // gmtime_r fills a struct of the caller's own, unlike gmtime, which shares one among all
    // callers.
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Least, median and most of the shares, or null when there are none.
void share_summary(Json& json, std::string_view name, std::vector<float> shares) {
    json.key(name);
    if (shares.empty()) return json.null();
    // The shares came by value, so sorting them leaves the station's figures in their order.
    std::sort(shares.begin(), shares.end());
    const std::size_t middle = shares.size() / 2;
    // With an even count it is the mean of the middle two: 0.2, 0.5, 0.8, 0.9 have middle 2 and
    // give (0.5 + 0.8) / 2 = 0.65.
    const double median =
        shares.size() % 2 == 1 ? double(shares[middle]) : (double(shares[middle - 1]) + double(shares[middle])) / 2.0;
    json.open('{');
    json.member("least", shares.front());
    // Back to float, so that it prints in the same short form as its neighbours.
    json.member("median", float(median));
    json.member("most", shares.back());
    json.close('}');
}

// Writes one element of the "stations" array. A value that does not apply is mostly kept as null,
// so that its key is still there; the NetCDF parts are left out altogether for a station without
// them.
void station_json(Json& json, const ReportedStation& station) {
    json.open('{');
    json.member("ni", station.ni);
    json.member("nj", station.nj);
    json.key("outputs");
    json.open('{');
    json.path_member("model_spectrum", station.outputs.eng_path);
    json.path_member("spectral_table", station.outputs.txt_path);
    json.path_member("parameter_series", station.outputs.dat_path);
    // An empty path means that the station has no NetCDF output, and the key is then absent rather
    // than empty.
    if (!station.outputs.nc_path.empty()) json.path_member("netcdf", station.outputs.nc_path);
    json.close('}');
    json.member("depth", station.depth);
    json.member("boundary_depth", station.boundary_depth);
    json.member("azimuth", station.azimuth);
    json.member("steps_written", station.steps_written);
    json.member("first_stamp_written", stamp_text(station.steps_written, station.figures.first_written));
    json.member("last_stamp_written", stamp_text(station.steps_written, station.figures.last_written));
    json.member("first_step", date_text(station.steps_written, station.figures.first_date));
    json.member("last_step", date_text(station.steps_written, station.figures.last_date));
    json.member("ended", station.ended);
    json.member("gaps_kept", station.figures.gaps_kept);
    json.key("warnings");
    json.open('[');
    for (const std::string& warning : station.warnings) json.value(warning);
    json.close(']');
    json.key("passed_over");
    json.open('[');
    for (const engine::PassedOverFile& file : station.figures.passed_over_files) {
        json.open('{');
        json.member("path", file.path);
        // A passed-over file has its own stamp whatever the station wrote, so the constant 1 keeps
        // stamp_text from giving null.
        json.member("stamp", stamp_text(1, file.stamp));
        json.member("why",
                    file.already_taken ? "at or before a step already taken" : "before the stamp the step expects");
        json.close('}');
    }
    json.close(']');
    json.member("message", station.message);
    json.key("rotation_angle");
    // The angle is given only where a rotation was made, so that null is not mistaken for a
    // rotation by 0 degrees.
    if (station.rotates) {
        json.value(station.rotation_angle);
    } else {
        json.null();
    }
    json.member("depth_exponent", station.depth_exponent);
    json.key("half_plane_azimuth");
    if (station.half_plane_azimuth) {
        json.value(*station.half_plane_azimuth);
    } else {
        json.null();
    }
    json.member("empty_steps", station.figures.empty_steps);
    json.member("directions", station.directions);
    json.member("directions_taken_from", station.directions_basis);
    json.key("energy_kept");
    json.open('{');
    share_summary(json, "rotation", station.figures.rotation_kept);
    share_summary(json, "depth_transform", station.figures.depth_kept);
    // Only a station read from NetCDF has this share, so its key is absent for the others, while
    // the two above are null when they have no shares.
    if (station.netcdf) share_summary(json, "half_plane", station.netcdf->kept_share);
    json.close('}');
    if (station.netcdf) {
        const ReportedNetcdfStation& netcdf = *station.netcdf;
        json.key("netcdf_station");
        json.open('{');
        json.member("index", netcdf.index);
        json.member("name", netcdf.name);
        json.member("longitude", netcdf.longitude);
        json.member("latitude", netcdf.latitude);
        json.key("distance_km");
        if (netcdf.distance_km) {
            json.value(*netcdf.distance_km);
        } else {
            json.null();
        }
        json.member("fill_values", netcdf.fills);
        if (!netcdf.format.empty()) json.member("format", netcdf.format);
        // Written only for a station mixed from several listed points, each with its weight and
        // distance, so that the mean can be traced back to them.
        if (!netcdf.blend.empty()) {
            json.key("interpolated_from");
            json.open('[');
            for (const ReportedNetcdfStation::Point& point : netcdf.blend) {
                json.open('{');
                json.member("index", point.index);
                json.member("name", point.name);
                json.member("weight", point.weight);
                json.member("distance_km", point.distance_km);
                json.close('}');
            }
            json.close(']');
        }
        json.close('}');
    }
    json.close('}');
}

// Takes the reason from errno, so a caller must set errno to the error it means just before the
// call.
[[noreturn]] void fail_report(const std::string& path, const std::string& what) {
    core::fail(core::FailureKind::write_error,
               "cannot write the run report \"" + path + "\": " + what + ": " + std::strerror(errno));
}

}  // namespace

// Copies what the report needs, so that the result does not lean on the run afterwards. The
// warnings, the directions and the NetCDF part are not filled in here and stay at their defaults
// until the caller sets them.
ReportedStation reported_station(const engine::StationRun& run, std::string ended, std::optional<std::string> message) {
    ReportedStation station;
    station.ni = run.settings().ni;
    station.nj = run.settings().nj;
    station.outputs = run.outputs();
    station.steps_written = run.steps_written();
    station.ended = std::move(ended);
    station.message = std::move(message);
    station.rotates = run.settings().rotation.rotate;
    station.rotation_angle = run.settings().rotation.rotation_angle;
    station.depth_exponent = run.settings().depth_exponent;
    station.depth = run.settings().station_depth;
    station.boundary_depth = run.settings().boundary_depth;
    station.azimuth = run.settings().revised_azimuth;
    // With no step written no spectrum was laid out, so the azimuth stays empty and is reported as
    // null. Otherwise it is the revised azimuth after a rotation and the existing one without.
    if (station.steps_written > 0) {
        const engine::RunSettings& settings = run.settings();
        station.half_plane_azimuth = settings.rotation.rotate ? settings.revised_azimuth : settings.existing_azimuth;
    }
    station.figures = run.figures();
    return station;
}

// Each pair holds a general text without figures, the same for every station it applies to, and
// then the full text with this station's numbers. Both warnings can come from one run.
std::vector<std::pair<std::string, std::string>> depth_transform_warnings(const engine::StationRun& run) {
    std::vector<std::pair<std::string, std::string>> warnings;
    const engine::StepFigures& figures = run.figures();
    // Without a step that went through the depth transform there is nothing to judge, whatever the
    // exponent says.
    if (figures.depth_steps == 0) return warnings;
    const engine::RunSettings& settings = run.settings();
    // A negative exponent is the case in which the transform adds energy. The factor quoted is the
    // largest over the direction bins, so they are built here for that alone.
    if (settings.depth_exponent < 0.0f) {
        spectral::DirectionBins bins;
        spectral::build_direction_bins(bins);
        const double factor = spectral::largest_depth_factor(settings.depth_exponent, bins);
        warnings.emplace_back("the station shallower than the boundary: the depth transform added energy",
                              "the station depth " + core::number_text(settings.station_depth) +
                                  " m is shallower than the boundary depth " +
                                  core::number_text(settings.boundary_depth) +
                                  " m, so the depth transform added energy (the most oblique directions' " +
                                  core::number_text(float(factor)) + " times)");
    }
    if (figures.depth_below_half > 0) {
        char least[32];
        // depth_least is a share of 1, shown in percent with one decimal: 0.123 reads as 12.3.
        std::snprintf(least, sizeof least, "%.1f", 100.0 * double(figures.depth_least));
        warnings.emplace_back("the depth transform took more than half of the energy away",
                              "the depth transform took more than half of the energy away in " +
                                  std::to_string(figures.depth_below_half) + " of " +
                                  std::to_string(figures.depth_steps) + " time steps (it kept " + least +
                                  " % at the least)");
    }
    return warnings;
}

// The compressions are fixed by the build's switches, while NetCDF is asked for through
// netcdf_available. The order of the list is the order in the report.
std::vector<std::string> build_decoders() {
    std::vector<std::string> decoders;
#if STATIONSPEC_GZIP
    decoders.emplace_back("gzip");
#endif
#if STATIONSPEC_ZSTD
    decoders.emplace_back("zstd");
#endif
#if STATIONSPEC_XZ
    decoders.emplace_back("xz");
#endif
#if STATIONSPEC_BZIP2
    decoders.emplace_back("bzip2");
#endif
    if (netcdf::netcdf_available()) decoders.emplace_back("NetCDF");
    return decoders;
}

// Only reads the account, apart from the program's own name, version and decoders. Each open needs
// its matching close, since the writer does not check the nesting.
std::string report_json(const RunAccount& account) {
    Json json;
    json.open('{');
    json.key("program");
    json.open('{');
    json.member("name", "stationspec");
    json.member("version", STATIONSPEC_VERSION);
    json.key("decoders");
    json.open('[');
    for (const std::string& decoder : build_decoders()) json.value(decoder);
    json.close(']');
    json.close('}');

    json.member("schema_version", report_schema_version);
    json.key("command_line");
    json.open('[');
    for (const std::string& argument : account.arguments) json.value(argument);
    json.close(']');
    // Arguments that are not UTF-8, each exactly in base64 (null for the others).
    if (!std::all_of(account.arguments.begin(), account.arguments.end(), valid_utf8)) {
        // As long as command_line and in the same order, so that an entry here belongs to the
        // argument at the same place there. The key is absent when every argument is valid UTF-8.
        json.key("command_line_bytes");
        json.open('[');
        for (const std::string& argument : account.arguments) {
            if (valid_utf8(argument)) {
                json.null();
            } else {
                json.value(base64(argument));
            }
        }
        json.close(']');
    }

    json.key("series");
    json.open('{');
    json.path_member("first", account.first_path);
    // The window as given: 0 and 99999999 are no limit rather than stamps.
    json.member("start", std::int64_t(account.start));
    json.member("end", std::int64_t(account.end));
    json.member("step_hours", account.step_hours);
    json.key("century");
    json.open('{');
    json.key("taken");
    // A century of 0 or less means that none was taken, and is written as null.
    if (account.century > 0) {
        json.value(account.century);
    } else {
        json.null();
    }
    json.member("from", account.century_from);
    json.close('}');
    json.key("files_read");
    json.open('[');
    for (const ReportedFile& file : account.files_read) {
        json.open('{');
        json.path_member("path", file.path);
        json.member("bytes", file.bytes);
        json.close('}');
    }
    json.close(']');
    json.close('}');

    json.key("stations");
    json.open('[');
    for (const ReportedStation& station : account.stations) station_json(json, station);
    json.close(']');

    // The totals are summed from the same lists written above, so they cannot disagree with them.
    std::uintmax_t bytes = 0;
    for (const ReportedFile& file : account.files_read) bytes += file.bytes;
    std::int64_t steps = 0;
    int failed = 0;
    for (const ReportedStation& station : account.stations) {
        steps += station.steps_written;
        // A station counts as failed when it carries a message, whatever number of steps it wrote
        // before that.
        if (station.message) ++failed;
    }
    json.key("totals");
    json.open('{');
    json.member("stations", int(account.stations.size()));
    json.member("stations_failed", failed);
    json.member("steps_written", steps);
    json.member("files_read", int(account.files_read.size()));
    json.member("bytes_read", bytes);
    json.member("exit_status", account.exit_status);
    json.member("stopped_by", account.stopped_by);
    json.member("failure", account.failure);
    json.close('}');

    json.key("times");
    json.open('{');
    json.member("started", utc_text(account.started));
    json.member("ended", utc_text(account.ended));
    json.member("seconds", account.seconds);
    json.close('}');
    json.close('}');
    return json.take();
}

void write_report(const std::string& path, const RunAccount& account) {
    // Built before anything is staged, so that a failure while making the text leaves no file
    // behind.
    const std::string text = report_json(account);
    // Staged as the stations' outputs are: beside its name, never through a link left
    // there, and put in place whole.
    io::StagedFile file;
    io::StagedFile::Outcome outcome = file.create(path, nullptr);
    // Holds outcome by reference, so each call reports its latest state. A refusal is told first
    // and as a failure kind of its own, because it has a worded reason rather than an error
    // number.
    const auto fail_on = [&](const char* what) {
        if (!outcome.refusal.empty()) {
            core::fail(core::FailureKind::refused_alias, "the run report \"" + path + "\" " + outcome.refusal);
        }
        // fail_report reads errno, and calls made since the failure, such as discard, may have
        // changed it; the error kept in outcome is put back.
        errno = outcome.error;
        fail_report(path, outcome.file.empty() ? std::string(what) : what + (" \"" + outcome.file + "\""));
    };
    if (!outcome.ok()) fail_on(outcome.failed != nullptr ? outcome.failed : "cannot create it");
    // A short count is a failure too, even where the outcome itself reports none.
    if (file.append(text, outcome) != text.size() || !outcome.ok()) {
        file.discard();
        fail_on(outcome.failed != nullptr ? outcome.failed : "write failed");
    }
    // On the disk before it replaces an earlier report.
    if (const int error = file.sync(); error != 0) {
        file.discard();
        // sync gives a bare error number, so it is wrapped in an Outcome for fail_on to read, with
        // no refusal and no file name.
        outcome = {"cannot write it", error, {}, {}};
        fail_on("cannot write it");
    }
    // Only now does the report take its final name; until here an earlier report under that name
    // is left as it was.
    outcome = file.commit();
    if (!outcome.ok()) fail_on(outcome.failed != nullptr ? outcome.failed : "cannot put it in place");
}

}  // namespace stationspec::app

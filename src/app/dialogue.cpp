/*
 * Holds the questions of the interactive run and puts the answers into the run settings and the
 * file names. Prompts go out through one helper; each answer is read by a small typed reader that
 * first flushes the output and then runs the actual read inside a wrapper that adds to a failure
 * what had been asked. The console has to be opened before any question. The order of the
 * questions is part of the interface, because answers piped in from a file are matched to them by
 * position alone.
 */
#include "app/dialogue.h"

#include <string>

#include "core/failure.h"
#include "format/free_form.h"
#include "format/list_output.h"
#include "format/name_line.h"

namespace stationspec::app {

namespace {

constexpr const char* console_name = "console (standard input)";

// Does not flush: several prompt lines gather in the sink until a reader calls before_answer.
void say(Console& console, std::string_view text) { format::write_list(console.out, text); }

// The answer is read only once everything asked so far is on the screen.
void before_answer(Console& console) { io::flush_sink(console.out); }

// What an answer is, for the message of a read that fails: the read's own words say what
// went wrong, these what was asked for.
struct Expected {
    std::string_view answer;  // "time step"
    std::string_view rule;    // "a whole number of hours"
};

// Runs the read and passes on its result, whatever its type: nothing for the numbers, a FixedName
// for a name. Only a RunFailure is caught; other exceptions go through untouched. The code counts
// on fail_further not returning, as no value is returned after it.
template <typename Read>
auto read_answer(const Expected& expected, Read read) {
    try {
        return read();
    } catch (const core::RunFailure& failure) {
        // Running out of input gets its own wording, since no wrong answer was given. For the
        // step, this adds ": the answers end before the time step (a whole number of hours)"; a
        // malformed answer adds ": the time step answer must be a whole number of hours".
        if (failure.kind() == core::FailureKind::end_of_file) {
            core::fail_further(failure, ": the answers end before the " + std::string(expected.answer) + " (" +
                                            std::string(expected.rule) + ")");
        }
        core::fail_further(failure,
                           ": the " + std::string(expected.answer) + " answer must be " + std::string(expected.rule));
    }
}

void read_integer(Console& console, std::int32_t& target, const Expected& expected) {
    before_answer(console);
    // The item is tied to the caller's variable, so the answer lands there directly and nothing
    // has to be returned.
    const format::FreeFormItem items[] = {format::integer_item(target)};
    read_answer(expected, [&] { format::read_free_form(console.in, items, format::takes_none); });
}

void read_real(Console& console, float& target, const Expected& expected) {
    before_answer(console);
    const format::FreeFormItem items[] = {format::real_item(target)};
    read_answer(expected, [&] { format::read_free_form(console.in, items, format::takes_none); });
}

// Unlike the numbers, a name is read as a whole line and handed back by value.
format::FixedName read_name(Console& console, const Expected& expected) {
    before_answer(console);
    return read_answer(expected, [&] { return format::read_name_line(console.in); });
}

}  // namespace

void open_console(Console& console, std::FILE* in, std::FILE* out) {
    io::open_stream_source(console.in, in, console_input_channel, console_name, true);
    io::open_stream_sink(console.out, out, console_output_channel, "standard output");
}

// The stamps are stored as typed, with 0 and 99999999 offered as the open ends of the window; only
// the step is checked here.
void ask_run_window(Console& console, engine::RunSettings& settings, DialogueNames& names) {
    say(console, "Type the Varo directional data filename");
    say(console, "        (e.g., sjcspc199801010000.spc)");
    names.input = read_name(console, {"first time-step file's name", "a file name"});
    say(console, " ");
    say(console, "input starting time stamp (yymmddhh or 0)");
    read_integer(console, settings.start_stamp, {"starting time stamp", "a whole number yymmddhh, or 0"});
    say(console, "input ending time stamp (yymmddhh or 99999999)");
    read_integer(console, settings.end_stamp, {"ending time stamp", "a whole number yymmddhh, or 99999999"});
    say(console, " ");
    say(console, "  or n to output exact every n-hr data");
    read_integer(console, settings.step_hours, {"time step", "a whole number of hours"});
    // Checked before the next question, so a bad step ends the run without asking for the output
    // name. 1 passes; 0 and negative numbers are refused, and the message repeats the answer
    // given.
    if (settings.step_hours < 1) {
        core::fail(core::FailureKind::refused_value, "time step must be at least 1 hour (the answer was " +
                                                         std::to_string(settings.step_hours) +
                                                         " hours, which would name the same file again and again)");
    }
    say(console, " ");
    say(console, "Type output spectrum filename for Surfmesh (*.eng)");
    names.eng = read_name(console, {"model spectrum file's name", "a file name"});
}

void ask_station(Console& console, engine::RunSettings& settings) {
    say(console, " ");
    say(console, "Type the location (ni,nj) to extract spectral data");
    before_answer(console);
    // Both numbers belong to one read, ni first: "118,11" sets ni to 118 and nj to 11. A failure
    // in either is reported as the location.
    const format::FreeFormItem location[] = {format::integer_item(settings.ni), format::integer_item(settings.nj)};
    read_answer({"location", "two whole numbers ni,nj, as in 118,11"},
                [&] { format::read_free_form(console.in, location, format::takes_none); });
    say(console, "Type Station depth (m)");
    read_real(console, settings.station_depth, {"station depth", "a number of metres"});
    say(console, " ");
    say(console, "Type the seaward grid boundary depth (m)");
    say(console, "  or 0 to skip");
    read_real(console, settings.boundary_depth, {"boundary depth", "a number of metres, or 0 to skip"});
    // Needs both depths, so the station depth has to be asked first. The raw answer is replaced at
    // once, and later code sees only the settled boundary depth.
    settings.boundary_depth = engine::boundary_depth_or_station(settings.boundary_depth, settings.station_depth);
}

// The caller must have set existing_azimuth beforehand: it is shown to the user and also serves as
// the fallback. With 180 existing, an answer of 170 gives 170 and an answer of 0 gives 180, so
// revised_azimuth holds a usable angle afterwards in both cases.
void ask_revised_azimuth(Console& console, engine::RunSettings& settings) {
    say(console, " ");
    say(console, "*** Station Exist ***");
    say(console, " ");
    say(console, "The existing half-plane azimuth");
    say(console, "(to ~ parallel local shoreline,");
    say(console, " y-axis, deg, positive from N");
    say(console, " covering the sea, e.g, 180 deg");
    say(console, " for St. Marys Entrance, FL/GA)");
    // A number rather than text, so it goes to the list writer directly instead of through say.
    format::write_list(console.out, settings.existing_azimuth);
    say(console, " ");
    say(console, "Type a revised (Surfmesh grid)");
    say(console, "azimuth - same definition above");
    say(console, "(or 0. to skip)");
    read_real(console, settings.revised_azimuth, {"revised azimuth", "a number of degrees, or 0 to skip"});
    // 0 keeps the half plane of the hindcast file: no rotation.
    if (settings.revised_azimuth == 0.0f) settings.revised_azimuth = settings.existing_azimuth;
}

void show_no_station_match(Console& console) { say(console, "No Station Match"); }

// Flushes by itself because no answer is read here, and it is the readers that otherwise bring the
// output to the screen. The name goes through put_line, not the list-style writer used for the
// prompts.
void show_next_name(Console& console, std::string_view shown_name) {
    say(console, " ");
    io::put_line(console.out, shown_name);
    io::flush_sink(console.out);
}

}  // namespace stationspec::app

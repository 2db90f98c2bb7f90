#include "run/driver.h"

#include <memory>
#include <optional>
#include <string>

#include "input/spectrum_file.h"
#include "input/time_stamp.h"
#include "output/file_identity.h"
#include "output/model_spectrum.h"
#include "output/output_files.h"
#include "output/parameter_series.h"
#include "output/spectral_table.h"
#include "run/dialogue.h"
#include "run/settings.h"
#include "run/signals.h"
#include "spectral/bins.h"
#include "spectral/depth.h"
#include "spectral/rotation.h"
#include "spectral/wave_parameters.h"
#include "text/failure.h"

namespace stationspec::run {

namespace {

// Everything the run owns, allocated once and overwritten in place file after file.
struct RunState {
    // First, so that it is let go last: a failure flushes the files below before a stop
    // held back can act.
    std::optional<HeldStops> held_stops;
    Console console;
    RunSettings settings;
    text::LineSource spectrum;
    input::SpectrumFileHeader header;
    input::RecordHeader record;
    input::EnergyMatrix matrix;
    input::SkippedRows skipped_rows;
    spectral::DirectionBins direction_bins;
    spectral::FrequencyBins frequency_bins;
    spectral::RotationScratch rotation_scratch;
    spectral::WaveParameters parameters;
    output::OutputFileSet outputs;
    int matches_handled = 0;
};

// Banner, azimuth dialogue, rotation set-up, and the three files with their headers:
// at the first match, whatever its stamp.
void first_match(RunState& state) {
    RunSettings& settings = state.settings;
    settings.existing_azimuth = existing_azimuth_of(state.header.reference_angle);
    ask_revised_azimuth(state.console, settings);
    settings.rotation =
        spectral::set_up_rotation(settings.existing_azimuth, settings.revised_azimuth, state.header.reference_angle);
    state.held_stops.emplace();
    output::open_output_files(state.outputs, settings.eng_name, settings.txt_name, settings.dat_name);
    if (auto refusal = output::outputs_sharing_a_file(state.outputs)) text::fail(*refusal);
    output::write_table_header(state.outputs.spectral_table);
    output::write_spectrum_header(state.outputs.model_spectrum, state.header);
}

// Rotation, depth transform, parameters, then the record group and the table row.
void process_record(RunState& state) {
    RunSettings& settings = state.settings;
    const int nf = state.header.nf;
    const int nd = state.header.nd;
    if (settings.rotation.rotate) {
        spectral::rotate_spectrum(state.matrix, nf, nd, settings.rotation, state.rotation_scratch);
    }
    if (settings.station_depth != settings.boundary_depth) {
        spectral::apply_depth_transform(state.matrix, nf, settings.depth_exponent, settings.station_depth,
                                        settings.boundary_depth, state.direction_bins);
    }
    state.parameters = spectral::compute_wave_parameters(state.matrix, nf, nd, state.header.frequencies.data(),
                                                         state.frequency_bins, state.direction_bins);
    output::write_spectrum_record(state.outputs.model_spectrum, state.record, state.parameters, nf, nd,
                                  state.matrix);
    output::write_table_row(state.outputs.spectral_table, state.record, state.parameters, settings.station_depth);
}

// An output file that is the first spectrum file would cut it to nothing.
void refuse_output_over_input(const RunSettings& settings) {
    if (auto refusal = output::output_over_first_file(settings.input_name, settings.eng_name, settings.txt_name,
                                                      settings.dat_name)) {
        text::fail(*refusal);
    }
}

void end_run(RunState& state) {
    output::close_output_files(state.outputs);
    text::flush_sink(state.console.out);
}

// A SIGINT or SIGTERM that came during the time step just written ends the run now, when
// every file holds whole time steps.
void stop_if_asked(RunState& state) {
    if (!state.held_stops) return;
    if (const std::optional<int> stop = state.held_stops->take_stop()) {
        end_run(state);
        throw Interrupted(*stop);
    }
}

// A later time-step file that is one of the outputs ends the run with the steps written.
void refuse_output_as_time_step(RunState& state) {
    if (auto refusal = output::time_step_file_among_outputs(state.settings.input_name, state.outputs)) {
        end_run(state);
        text::fail(*refusal);
    }
}

// Only the first file's absence is a fault: a later one ends the series.
[[noreturn]] void fail_first_file(const RunSettings& settings) {
    const std::string name(text::file_name_of(settings.input_name));
    text::fail("cannot open the first time-step file \"" + name + "\": " + output::open_failure_reason(name));
}

int conduct(RunState& state, const RunLimits& limits) {
    RunSettings& settings = state.settings;
    ask_run_window(state.console, settings);
    output::derive_output_names(settings.eng_name, settings.txt_name, settings.dat_name);
    refuse_output_over_input(settings);
    spectral::build_direction_bins(state.direction_bins);

    for (int files_left = limits.max_files; files_left > 0; --files_left) {
        if (state.matches_handled > 0) refuse_output_as_time_step(state);
        if (!input::open_spectrum_file(state.spectrum, settings.input_name)) {
            if (state.matches_handled == 0) fail_first_file(settings);
            break;
        }
        if (input::read_file_header(state.spectrum, state.header) == input::HeaderResult::end_of_file) break;
        if (state.matches_handled == 0) {
            spectral::compute_bin_widths(state.frequency_bins, state.header.frequencies.data(), state.header.nf);
            ask_station(state.console, settings);
            settings.depth_exponent = spectral::set_up_depth_transform(settings.station_depth, settings.boundary_depth);
        }

        bool matched = false;
        for (int records_left = limits.max_records_per_file; records_left > 0; --records_left) {
            if (input::read_record(state.spectrum, state.header, state.record, state.matrix, state.skipped_rows,
                                   settings.target_i, settings.target_j) == input::RecordResult::no_record) {
                end_run(state);
                return 0;
            }
            if (input::is_target_station(state.record, settings.target_i, settings.target_j)) {
                matched = true;
                break;
            }
        }
        if (!matched) {
            if (state.matches_handled == 0) {
                show_no_station_match(state.console);
                text::flush_sink(state.console.out);
                return 0;
            }
            // A later file without the station within the bound ends the run as a file
            // without the station does.
            break;
        }

        if (state.matches_handled == 0) first_match(state);

        const bool before_window = state.record.stamp < settings.start_stamp;
        if (!before_window && state.record.stamp > settings.end_stamp) break;
        if (!before_window) process_record(state);

        const input::StampFields fields = input::split_stamp(state.record.stamp);
        if (!before_window) {
            const spectral::SeriesDirections directions = spectral::convert_for_series(
                state.parameters, state.record, settings.rotation, state.header.reference_angle);
            output::write_series_line(state.outputs.parameter_series, fields, state.parameters, directions,
                                      state.record);
        }
        state.record.stamp = input::advance_stamp(fields, settings.step_hours);
        ++state.matches_handled;
        text::close_source(state.spectrum);
        // Every completed time step reaches the files, so that nothing is lost if the run
        // is stopped or a later file fails.
        output::flush_output_files(state.outputs);
        stop_if_asked(state);

        if (!input::next_input_name(settings.input_name, state.record.stamp)) {
            end_run(state);
            text::fail("cannot name the next time-step file: the \".\" of \"" +
                       std::string(text::file_name_of(settings.input_name)) +
                       "\" leaves no room for the eight digits yymmddhh and two minute digits before it");
        }
        if (shows_next_name(state.record.stamp, settings.end_stamp)) show_next_name(state.console, settings);
    }
    end_run(state);
    return 0;
}

}  // namespace

int run_conversion(std::FILE* console_in, std::FILE* console_out, const RunLimits& limits) {
    // A failure leaves through here: the state's files then hand over what was written to
    // them and are let go before the failure is reported.
    auto state = std::make_unique<RunState>();
    open_console(state->console, console_in, console_out);
    return conduct(*state, limits);
}

}  // namespace stationspec::run

#include "engine/station_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "engine/answer_rules.h"
#include "output/file_identity.h"
#include "output/model_spectrum.h"
#include "output/parameter_series.h"
#include "output/spectral_table.h"
#include "spectral/depth.h"

namespace stationspec::engine {

LaterInputs::Files LaterInputs::after(const SeriesName& name, core::TimeStamp matched, int files,
                                      const RunSettings& settings) {
    const std::lock_guard lock(mutex_);
    Files& walked = walked_[{name.file(), matched, files}];
    if (walked) return walked;
    std::vector<output::GuardedInput> found;
    int left = files - 1;
    if (left > 0) {
        name.walk_after(matched, settings.step_hours, settings.end_stamp, [&](const std::string& file) {
            std::optional<output::GuardedInput> input = output::guarded_input("later time-step file", file);
            if (input) {
                found.push_back(std::move(*input));
            } else if (!name.in_list()) {
                // The series ends there, or fails.
                return false;
            }
            return --left > 0;
        });
    }
    walked = std::make_shared<const std::vector<output::GuardedInput>>(std::move(found));
    return walked;
}

// The settings are copied, so the answers filled in later stay with this run. The questions are
// held by reference and must outlive it.
StationRun::StationRun(const RunSettings& settings, SeriesName first, StationOutputs outputs,
                       StationQuestions& questions, const RunLimits& limits)
    : settings_(settings),
      name_(std::move(first)),
      output_paths_(std::move(outputs)),
      questions_(questions),
      limits_(limits),
      files_left_(limits.max_files) {
    spectral::build_direction_bins(direction_bins_);
    // A limit of zero files ends the run before it reads anything; take_station only tests the
    // limit after a file.
    if (files_left_ <= 0) end_ = StationEnd::file_limit;
}

// For ends in good order: the outputs are closed here, whereas fail leaves them open until the run
// is let go or closed.
void StationRun::end_here(StationEnd end) {
    end_ = end;
    close();
}

// The state is set before the throw, so whoever catches the failure already finds the run no
// longer running.
void StationRun::fail(core::Failure failure) {
    end_ = StationEnd::failed;
    core::fail(std::move(failure));
}

void StationRun::fail(core::FailureKind kind, std::string message) {
    fail(core::Failure{kind, {}, 0, std::move(message)});
}

std::vector<std::string> StationRun::names_ahead(std::size_t count) const {
    if (matches_handled_ == 0) return {};
    // The next file's record carries record_.stamp.
    return name_.names_after(record_.stamp, settings_.step_hours, settings_.end_stamp, count);
}

std::optional<core::Failure> StationRun::output_named(const std::string& path, const output::FileIdentity& file) const {
    if (!outputs_open_) return std::nullopt;
    return output::time_step_file_among_outputs(path, file, outputs_);
}

std::optional<std::string> StationRun::why_nothing_written() const {
    if (steps_written_ > 0 || end_ == StationEnd::running || end_ == StationEnd::failed) return std::nullopt;
    const std::string file = "\"" + name_.file() + "\"";
    const std::string station = "station " + std::to_string(settings_.ni) + "," + std::to_string(settings_.nj);
    const std::string none = "; no time step written";
    if (matches_handled_ == 0) {
        // The run ended in the first file it read, or at its first match.
        switch (end_) {
            case StationEnd::series_end:
            case StationEnd::file_missing:
                if (!first_header_taken_) return "the first time-step file " + file + " is empty" + none;
                break;
            case StationEnd::station_absent:
                return station + " is not in the first time-step file " + file + none;
            case StationEnd::no_station_match:
                return "No Station Match: " + station + " not found within the first " +
                       std::to_string(limits_.max_records_per_file) + " records of " + file + none;
            case StationEnd::window_end:
                return "the first record of " + station + " (stamp " + std::to_string(last_record_stamp_) + " in " +
                       file + ") lies beyond the window's end " + std::to_string(settings_.end_stamp) + none;
            default:
                break;
        }
    }
    const std::string window =
        "the window (" + std::to_string(settings_.start_stamp) + " to " + std::to_string(settings_.end_stamp) + ")";
    // Records before the window and one beyond it: the window falls between two records.
    if (end_ == StationEnd::window_end && record_before_window_) {
        return "no record of " + station + " lies inside " + window + ": the records on either side of it are " +
               "stamp " + std::to_string(*record_before_window_) + " and stamp " + std::to_string(last_record_stamp_) +
               none;
    }
    return window + " lies after the series' last record of " + station + " (stamp " +
           std::to_string(last_record_stamp_) + ")" + none;
}

std::int64_t StationRun::place(core::TimeStamp stamp, const core::CalendarHour& date) const {
    if (settings_.stamp_order) return settings_.stamp_order(stamp);
    if (settings_.full_dates) return date.hours_since_1970();
    return stamp;
}

core::CalendarHour StationRun::date_of(core::TimeStamp stamp) const {
    if (matches_handled_ == 0) return core::stamp_in_century(stamp, century_);
    return core::stamp_near(stamp, expected_date_);
}

void StationRun::place_window() {
    const core::TimeStamp start = settings_.start_stamp;
    const core::TimeStamp end = settings_.end_stamp;
    if (!settings_.full_dates || settings_.stamp_order) {
        start_place_ = place(start, {});
        end_place_ = place(end, {});
        return;
    }
    // The window's ends are taken near the first record (in its century, unless the other
    // century's year is nearer, as a start in 2000 of a series from 1999 is), and an end
    // below the start lies in the next century. Its defaults stand for the beginning and
    // the end of time.
    const core::CalendarHour first = core::stamp_in_century(record_.stamp, century_);
    start_place_ =
        start <= 0 ? std::numeric_limits<std::int64_t>::min() : core::stamp_near(start, first).hours_since_1970();
    if (end >= 99999999) {
        end_place_ = std::numeric_limits<std::int64_t>::max();
        return;
    }
    core::CalendarHour end_date = core::stamp_near(end, first);
    if (end_date.hours_since_1970() < start_place_) end_date.year += 100;
    end_place_ = end_date.hours_since_1970();
}

bool StationRun::names_ran_past_99() const {
    return !name_.in_list() && !settings_.stamp_order && matches_handled_ > 0 && end_ == StationEnd::file_missing &&
           record_.stamp > 99999999;
}

void StationRun::end_with_failure() { end_ = StationEnd::failed; }

void StationRun::close() {
    if (!outputs_open_) return;
    outputs_open_ = false;
    output::close_output_files(outputs_);
    if (nc_output_) {
        const std::unique_ptr<StepOutput> nc = std::move(nc_output_);
        nc->finish();
    }
}

bool StationRun::passed_by_stamp(const input::FileScan& scan, const input::StationScan& station) {
    if (!name_.in_list() || matches_handled_ == 0 || scan.outcome != input::FileOutcome::scanned ||
        station.outcome != input::StationOutcome::found) {
        return false;
    }
    const std::int64_t found = place(station.record.stamp, date_of(station.record.stamp));
    const std::int64_t expected = place(record_.stamp, expected_date_);
    if (found == expected) return false;
    if (found > expected) {
        if (settings_.gaps == GapRule::keep) {
            ++figures_.gaps_kept;
            return false;
        }
        // The stamp as a record would carry it, even where the step carried the year past 99.
        gap_expected_ = settings_.full_dates ? expected_date_.stamp() : record_.stamp;
        last_record_stamp_ = station.record.stamp;
        if (settings_.gaps == GapRule::end) {
            end_here(StationEnd::gap);
            return true;
        }
        // The files keep the whole steps written before the gap.
        close();
        const std::array<char, 8> expected_text = core::stamp_digits(gap_expected_);
        const std::array<char, 8> found_text = core::stamp_digits(last_record_stamp_);
        fail({core::FailureKind::series_gap, name_.file(), 0,
              "a gap in the files given: \"" + name_.file() + "\" holds stamp " +
                  std::string(found_text.data(), found_text.size()) + " where the step expects " +
                  std::string(expected_text.data(), expected_text.size()) + " (--gaps end ends the station there " +
                  "in order, --gaps keep goes on)"});
    }
    const bool already_taken = found <= place(last_record_stamp_, record_date_);
    ++figures_.passed_over;
    if (already_taken) ++figures_.passed_over_taken;
    if (figures_.keeps_shares || figures_.passed_over_files.size() < passed_over_named) {
        figures_.passed_over_files.push_back({name_.file(), station.record.stamp, already_taken});
    }
    name_.advance(record_.stamp);
    if (name_.past_list_end()) {
        end_here(StationEnd::list_end);
    } else if (--files_left_ <= 0) {
        end_here(StationEnd::file_limit);
    }
    return true;
}

bool StationRun::take_header(const input::FileScan& scan) {
    switch (scan.outcome) {
        case input::FileOutcome::cannot_open:
            end_here(StationEnd::file_missing);
            return false;
        case input::FileOutcome::series_end:
            end_here(StationEnd::series_end);
            return false;
        case input::FileOutcome::header_failure:
        case input::FileOutcome::unreadable:
            // fail does not return, so this case cannot run on into the next one.
            fail(scan.failure);
        case input::FileOutcome::needs_carried_header:
            fail(core::FailureKind::internal,
                 "the scan of \"" + name_.file() + "\" was made without the header the run carries");
        case input::FileOutcome::scanned:
            break;
    }
    input::compose_header(header_, scan.header);
    first_header_taken_ = true;
    // True for the first file only, because a first file without a match ends the run. The bin
    // widths and the depth exponent set here serve the whole run. The station must be asked before
    // the exponent is worked out, since the answer fills in the two depths.
    if (matches_handled_ == 0) {
        spectral::compute_bin_widths(frequency_bins_, header_.frequencies.data(), header_.nf);
        questions_.ask_station(settings_);
        settings_.depth_exponent = spectral::set_up_depth_transform(settings_.station_depth, settings_.boundary_depth);
    }
    return true;
}

// Banner, azimuth, rotation set-up, and the three files with their headers: at the first
// match, whatever its stamp.
void StationRun::first_match() {
    settings_.existing_azimuth = existing_azimuth_of(header_.reference_angle);
    questions_.ask_revised_azimuth(settings_);
    settings_.rotation =
        spectral::set_up_rotation(settings_.existing_azimuth, settings_.revised_azimuth, header_.reference_angle);
    // An output that is a file the series reads later would replace it at the run's end,
    // or be read back as a spectrum: refused before any file is made.
    if (std::optional<core::Failure> refusal = output_over_later_file()) {
        fail(std::move(*refusal));
    }
    questions_.outputs_opening();
    try {
        output::open_output_files(outputs_, output_paths_.eng_path, output_paths_.txt_path, output_paths_.dat_path,
                                  output_paths_.staged, output_paths_.listed);
    } catch (const core::RunFailure&) {
        end_ = StationEnd::failed;
        throw;
    }
    if (!output_paths_.nc_path.empty() && output_paths_.nc_maker != nullptr) {
        StepOutputPlan plan;
        plan.path = output_paths_.nc_path;
        plan.header = &header_;
        plan.azimuth = settings_.rotation.rotate ? settings_.revised_azimuth : settings_.existing_azimuth;
        plan.station_depth = settings_.station_depth;
        plan.boundary_depth = settings_.boundary_depth;
        plan.ni = settings_.ni;
        plan.nj = settings_.nj;
        try {
            nc_output_ = output_paths_.nc_maker->make(plan, output_paths_.staged);
        } catch (const core::RunFailure&) {
            // None of the station's files is left behind, as when one of the three fails.
            io::discard_sink(outputs_.model_spectrum);
            io::discard_sink(outputs_.spectral_table);
            io::discard_sink(outputs_.parameter_series);
            end_ = StationEnd::failed;
            throw;
        }
    }
    // The NetCDF file takes each step once the three hold it, so their steps are not held.
    if (!nc_output_ && output_paths_.staged != nullptr) output::hold_steps(outputs_, *output_paths_.staged);
    outputs_open_ = true;
    output::write_table_header(outputs_.spectral_table);
    output::write_spectrum_header(outputs_.model_spectrum, header_);
}

std::optional<core::Failure> StationRun::output_over_later_file() {
    std::vector<std::string> paths = {output_paths_.eng_path, output_paths_.txt_path, output_paths_.dat_path};
    if (!output_paths_.nc_path.empty()) paths.push_back(output_paths_.nc_path);
    // Only an output, or a name staged beside one, that exists already can be an input: the
    // walk is made for none else.
    const output::ListedFolders* listed = output_paths_.listed;
    const auto exists = [listed](const std::string& path) {
        if (output::identity_of(path, listed)) return true;
        // A name that is not there is no symlink to follow.
        const bool absent = listed != nullptr && !listed->may_exist(path);
        const io::StagingNames names = absent ? io::staging_names_beside(path) : io::staging_names(path);
        return output::identity_of(names.part, listed).has_value() ||
               output::identity_of(names.lock, listed).has_value();
    };
    if (std::none_of(paths.begin(), paths.end(), exists)) return std::nullopt;
    LaterInputs own;
    LaterInputs& later = output_paths_.later_inputs != nullptr ? *output_paths_.later_inputs : own;
    const LaterInputs::Files files = later.after(name_, record_.stamp, files_left_, settings_);
    if (auto refusal = output::output_over_input(*files, paths, listed)) return refusal;
    return output::staging_over_input(*files, paths, listed);
}

namespace {

// A spectrum's energy: its cells summed over the frequency bins' widths, in double.
double energy_of(const core::EnergyMatrix& matrix, int nf, int nd, const spectral::FrequencyBins& bins) {
    // The matrix is addressed from 1 in both directions, as are the bin widths.
    double energy = 0.0;
    for (int i = 1; i <= nf; ++i) {
        double band = 0.0;
        for (int j = 1; j <= nd; ++j) band += double(matrix.at(i, j));
        energy += band * double(spectral::bin_width_of(bins, i));
    }
    return energy;
}

// The share of before that after is; none for a spectrum without energy.
std::optional<float> share_of(double after, double before) {
    // Written as a negated comparison so that a NaN energy gives no share either, as zero does.
    if (!(before > 0.0)) return std::nullopt;
    return float(after / before);
}

}  // namespace

// Rotation, depth transform, parameters, then the record group and the table row. The
// rotated and transformed cells stay in the matrix: what a later file leaves unassigned
// keeps them.
spectral::WaveParameters StationRun::process_record() {
    const int nf = header_.nf;
    const int nd = header_.nd;
    // The energy of the spectrum as it stands, after each step that changes it.
    double energy = 0.0;
    if (settings_.rotation.rotate) {
        energy = energy_of(matrix_, nf, nd, frequency_bins_);
        spectral::RotationScratch scratch;
        spectral::rotate_spectrum(matrix_, nf, nd, settings_.rotation, scratch);
        const double rotated = energy_of(matrix_, nf, nd, frequency_bins_);
        if (const std::optional<float> kept = share_of(rotated, energy)) {
            ++figures_.rotation_steps;
            if (*kept < rotation_warning_share) ++figures_.rotation_below;
            figures_.rotation_least = std::min(figures_.rotation_least, *kept);
            if (figures_.keeps_shares) figures_.rotation_kept.push_back(*kept);
        }
        energy = rotated;
    }
    if (settings_.station_depth != settings_.boundary_depth) {
        if (!settings_.rotation.rotate) energy = energy_of(matrix_, nf, nd, frequency_bins_);
        spectral::apply_depth_transform(matrix_, nf, settings_.depth_exponent, settings_.station_depth,
                                        settings_.boundary_depth, direction_bins_);
        const double transformed = energy_of(matrix_, nf, nd, frequency_bins_);
        if (const std::optional<float> kept = share_of(transformed, energy)) {
            ++figures_.depth_steps;
            if (*kept < 0.5f) ++figures_.depth_below_half;
            figures_.depth_least = std::min(figures_.depth_least, *kept);
            if (figures_.keeps_shares) figures_.depth_kept.push_back(*kept);
        }
        energy = transformed;
    }
    const spectral::WaveParameters parameters = spectral::compute_wave_parameters(
        matrix_, nf, nd, header_.frequencies.data(), frequency_bins_, direction_bins_);
    if (!(parameters.hs > 0.0f)) ++figures_.empty_steps;
    output::write_spectrum_record(outputs_.model_spectrum, record_, parameters, nf, nd, matrix_);
    output::write_table_row(outputs_.spectral_table, record_, parameters, settings_.station_depth);
    return parameters;
}

void StationRun::take_station(const input::FileScan& scan, const input::StationScan& station) {
    const input::ComposedStep step = input::compose_station(matrix_, scan, station);
    switch (step.outcome) {
        case input::StationOutcome::failed:
            fail(step.failure);
        case input::StationOutcome::absent:
            end_here(StationEnd::station_absent);
            return;
        case input::StationOutcome::bound_reached:
            if (matches_handled_ == 0) {
                questions_.no_station_match();
                end_here(StationEnd::no_station_match);
            } else {
                // A later file without the station within the bound ends the run as a file
                // without the station does.
                end_here(StationEnd::station_absent);
            }
            return;
        case input::StationOutcome::found:
            break;
    }
    record_ = station.record;
    last_record_stamp_ = record_.stamp;
    if (matches_handled_ == 0) {
        century_ = core::century_of_first(record_.stamp, settings_.century);
        place_window();
    }
    record_date_ = date_of(record_.stamp);

    if (matches_handled_ == 0) first_match();
    const std::int64_t here = place(record_.stamp, record_date_);
    const bool before_window = start_place_ > here;
    if (!before_window && here > end_place_) {
        end_here(StationEnd::window_end);
        return;
    }
    const core::StampFields fields = core::split_stamp(record_.stamp);
    if (before_window) record_before_window_ = record_.stamp;
    OutputStep written_step;
    if (!before_window) {
        const spectral::WaveParameters parameters = process_record();
        const spectral::SeriesDirections directions =
            spectral::convert_for_series(parameters, record_, settings_.rotation, header_.reference_angle);
        output::write_series_line(outputs_.parameter_series, fields, parameters, directions, record_);
        written_step = {record_date_, &matrix_, header_.nf, header_.nd, parameters, directions, &record_};
    }
    const core::TimeStamp written = record_.stamp;
    record_.stamp = core::advance_stamp(fields, settings_.step_hours);
    expected_date_ = core::stamp_near(record_.stamp, record_date_);
    ++matches_handled_;
    // Every completed time step reaches the files, so that nothing is lost if the run is
    // stopped or a later file fails; a step that fails in one file is in none of them, and
    // is not counted.
    const std::array<std::uint64_t, 3> marks = {io::written_size(outputs_.model_spectrum),
                                                io::written_size(outputs_.spectral_table),
                                                io::written_size(outputs_.parameter_series)};
    output::flush_output_files(outputs_);
    if (nc_output_ && !before_window) {
        try {
            nc_output_->append(written_step);
        } catch (const core::RunFailure&) {
            // The step is taken back from the three files, which then agree with the
            // NetCDF file's steps before it.
            io::cut_back_sink(outputs_.model_spectrum, marks[0]);
            io::cut_back_sink(outputs_.spectral_table, marks[1]);
            io::cut_back_sink(outputs_.parameter_series, marks[2]);
            end_ = StationEnd::failed;
            throw;
        }
    }
    if (!before_window) {
        if (steps_written_ == 0) {
            figures_.first_written = written;
            figures_.first_date = record_date_;
        }
        figures_.last_written = written;
        figures_.last_date = record_date_;
        ++steps_written_;
    }

    const std::string current = name_.file();
    if (!name_.advance(record_.stamp)) {
        close();
        fail(core::FailureKind::no_room_for_stamp,
             "cannot name the next time-step file: the \".\" of \"" + current +
                 "\" leaves no room for the eight digits yymmddhh and two minute digits before it");
    }
    if (name_.past_list_end()) {
        end_here(StationEnd::list_end);
        return;
    }
    const bool within = settings_.stamp_order || settings_.full_dates
                            ? place(record_.stamp, expected_date_) <= end_place_
                            : shows_next_name(record_.stamp, settings_.end_stamp);
    if (within) questions_.show_next_name(name_);
    if (--files_left_ <= 0) end_here(StationEnd::file_limit);
}

}  // namespace stationspec::engine

#include "app/series_run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/dialogue.h"
#include "app/dry_run.h"
#include "app/file_roles.h"
#include "app/netcdf_output.h"
#include "app/netcdf_steps.h"
#include "app/progress.h"
#include "app/run_report.h"
#include "app/run_summary.h"
#include "app/station_table.h"
#include "core/calendar.h"
#include "core/failure.h"
#include "core/number_text.h"
#include "core/quoted.h"
#include "engine/series_engine.h"
#include "engine/signals.h"
#include "engine/station_run.h"
#include "formats/point_series.h"
#include "netcdf/module_loader.h"
#include "output/file_identity.h"

namespace stationspec::app {

namespace {

// A station's answers, given before the run as the dialogue would have taken them. The
// names it is told to show wait (its share of a file may be taken on a worker) until the
// station has taken the file, so that the console reads as when the stations take the
// file one after another.
class ScriptedAnswers final : public engine::StationQuestions {
public:
    ScriptedAnswers(const StationRequest& answers, std::vector<input::SeriesName>& names)
        : answers_(answers), names_(names) {}

    void ask_station(engine::RunSettings& settings) override {
        settings.ni = answers_.ni;
        settings.nj = answers_.nj;
        settings.station_depth = answers_.station_depth;
        settings.boundary_depth = engine::boundary_depth_or_station(answers_.boundary_depth, answers_.station_depth);
    }
    void ask_revised_azimuth(engine::RunSettings& settings) override {
        // 0 keeps the half plane of the hindcast file: no rotation.
        settings.revised_azimuth = answers_.azimuth == 0.0f ? settings.existing_azimuth : answers_.azimuth;
    }
    void no_station_match() override {}
    void show_next_name(const input::SeriesName& name) override { names_.push_back(name); }

private:
    const StationRequest& answers_;
    std::vector<input::SeriesName>& names_;
};

struct Station {
    explicit Station(const StationRequest& answers) : request(answers), questions(answers, names) {}

    const StationRequest& request;
    std::vector<input::SeriesName> names;  // not yet shown
    ScriptedAnswers questions;
    std::unique_ptr<NetcdfOutputMaker> netcdf_maker;  // where the station writes a NetCDF output
};

std::string station_label(const StationRequest& station) {
    if (station.netcdf.found_position) {
        return "station " + std::to_string(station.ni) + " " + core::in_quotes(station.netcdf.found_name) + " (" +
               station.eng_path + ")";
    }
    return "station " + std::to_string(station.ni) + "," + std::to_string(station.nj) + " (" + station.eng_path + ")";
}

std::string stamp_text(core::TimeStamp stamp) {
    const std::array<char, 8> digits = core::stamp_digits(stamp);
    return {digits.data(), digits.size()};
}

// How a station's run ended, for its summary line; a failure itself is told on standard error, once.
std::string end_text(const engine::StationRun& run, bool interrupted) {
    const std::string& file = run.next_name().file();
    switch (run.end()) {
        case engine::StationEnd::running:
            return interrupted ? "interrupted" : "still running";
        case engine::StationEnd::window_end:
            return "end of window";
        case engine::StationEnd::file_missing:
            return "file " + file + " missing";
        case engine::StationEnd::series_end:
            return "file " + file + " ends the series";
        case engine::StationEnd::station_absent:
            return "station not in file " + file;
        case engine::StationEnd::no_station_match:
            return "No Station Match in file " + file;
        case engine::StationEnd::file_limit:
            return "the run's number of files reached";
        case engine::StationEnd::list_end:
            return "the files given end";
        case engine::StationEnd::gap:
            return "a gap: file " + file + " holds stamp " + stamp_text(run.gap_found()) + " where the step expects " +
                   stamp_text(run.gap_expected());
        case engine::StationEnd::failed:
            return "failed (see standard error)";
    }
    return {};
}

// "7 files passed over: "a", "b", "c", "d", "e" and 2 more"
std::string passed_over_text(const engine::StepFigures& figures) {
    const std::int64_t count = figures.passed_over;
    std::string text = std::to_string(count) + (count == 1 ? " file" : " files") + " passed over: ";
    const std::size_t named = std::min<std::size_t>(engine::passed_over_named, figures.passed_over_files.size());
    for (std::size_t k = 0; k < named; ++k) {
        if (k > 0) text += ", ";
        text += core::in_quotes(figures.passed_over_files[k].path);
    }
    if (std::int64_t(named) < count) text += " and " + std::to_string(count - std::int64_t(named)) + " more";
    return text;
}

// Files of a list that the station's run passed over, each a step's worth of the series
// that the outputs do not hold: the step thins the series, or the list repeats a stamp or
// is out of order.
std::optional<std::string> passed_over_warning(const engine::StationRun& run) {
    const engine::StepFigures& figures = run.figures();
    if (figures.passed_over == 0) return std::nullopt;
    std::string text = passed_over_text(figures) + " (their records come before the stamp the step expects";
    if (figures.passed_over_taken > 0) {
        text += "; " + std::to_string(figures.passed_over_taken) + " at or before a step already taken";
    }
    return text + ")";
}

// What a station's summary line says besides its end.
std::vector<std::string> notes_of(const engine::StationRun& run) {
    std::vector<std::string> notes;
    if (run.figures().passed_over > 0) notes.push_back(passed_over_text(run.figures()));
    if (const int gaps = run.figures().gaps_kept; gaps > 0) {
        notes.push_back(std::to_string(gaps) + (gaps == 1 ? " gap kept" : " gaps kept"));
    }
    return notes;
}

// A NetCDF station whose spectra lose much of their energy offshore of the half plane:
// the waves of those steps go mostly away from the coast, or the azimuth is not the grid's.
std::optional<std::string> half_plane_warning(const engine::SourceFigures& figures) {
    std::size_t below = 0;
    double least = 1.0;
    for (const double share : figures.kept_share) {
        if (share < netcdf::kept_share_warning) ++below;
        least = std::min(least, share);
    }
    if (below == 0) return std::nullopt;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the half plane kept less than %.0f %% of the energy in %zu of %zu time steps (%.1f %% at the least)",
                  100.0 * netcdf::kept_share_warning, below, figures.kept_share.size(), 100.0 * least);
    return text;
}

// A named series ends where the step carries the year past 99, since the stamp of 2000
// cannot be written into its names; a list of files goes on.
std::optional<std::string> legacy_end_warning(const engine::StationRun& run) {
    if (!run.names_ran_past_99()) return std::nullopt;
    return "the series ended after " + core::iso_date(run.figures().last_date) +
           ": its file names cannot go past 1999, since the step's next stamp has no two-digit year; "
           "give the files by --files to go on";
}

// A text station whose rotation turned much of its energy offshore of the new half plane.
std::optional<std::string> rotation_warning(const engine::StepFigures& figures) {
    if (figures.rotation_below == 0) return std::nullopt;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the rotation kept less than %.0f %% of the energy in %d of %d time steps (%.1f %% at the least)",
                  100.0 * double(engine::rotation_warning_share), figures.rotation_below, figures.rotation_steps,
                  100.0 * double(figures.rotation_least));
    return text;
}

std::optional<std::string> empty_steps_warning(const engine::StationRun& run) {
    const int empty = run.figures().empty_steps;
    if (empty == 0 || empty == run.steps_written()) return std::nullopt;
    return std::to_string(empty) + " of " + std::to_string(run.steps_written()) +
           " time steps hold no energy in the half plane (Hs 0)";
}

// A station that wrote steps none of which holds any energy: its half plane faces away
// from every wave of the series, which a script must hear of, though the files are as
// the format writes such steps.
std::optional<std::string> no_energy_failure(const engine::StationRun& run, bool netcdf) {
    const int written = run.steps_written();
    if (written == 0 || run.figures().empty_steps < written) return std::nullopt;
    const engine::RunSettings& settings = run.settings();
    const std::string steps =
        written == 1 ? "its 1 time step holds" : "none of its " + std::to_string(written) + " time steps holds";
    std::string text = (written == 1 ? steps + " no" : steps + " any") + " energy in the half plane of the azimuth " +
                       core::number_text(settings.revised_azimuth);
    if (netcdf) return text + " (the files' spectra cover the whole circle, and hold none there)";
    if (settings.rotation.rotate)
        return text + " (the hindcast's own is " + core::number_text(settings.existing_azimuth) + ")";
    return text + ", the hindcast's own";
}

// The command line's front end: the engine's stations answered from the request, what
// they show kept in order and shown station by station once each has taken a file.
class SeriesRun final : public engine::SeriesFront {
public:
    SeriesRun(const SeriesRequest& request, std::shared_ptr<formats::PointSource> steps)
        : request_(request), console_(request.console, stdout, stderr), steps_(steps) {
        stations_.reserve(request.stations.size());
        std::vector<engine::StationSpec> specs;
        specs.reserve(request.stations.size());
        // The NetCDF outputs' module is opened before any file is made, so that a module
        // that does not load ends the run with nothing written.
        std::shared_ptr<NetcdfLibrary> library;
        std::vector<std::pair<std::string, std::string>> attributes;
        for (const StationRequest& answers : request.stations) {
            if (!answers.writes_netcdf) continue;
            library = std::make_shared<NetcdfLibrary>();
            library->module = netcdf::LoadedModule::load();
            attributes = netcdf_output_attributes(request);
            break;
        }
        for (const StationRequest& answers : request.stations) {
            stations_.push_back(std::make_unique<Station>(answers));
            engine::StationOutputs outputs{answers.eng_path, answers.txt_path, answers.dat_path};
            if (answers.writes_netcdf) {
                stations_.back()->netcdf_maker =
                    std::make_unique<NetcdfOutputMaker>(library, attributes, answers.netcdf.found_position);
                outputs.nc_path = answers.nc_path;
                outputs.nc_maker = stations_.back()->netcdf_maker.get();
            }
            // The one station of --output is named by the option.
            std::string label =
                answers.named_by.empty() && request.stations_table.empty() ? "--output" : answers.named_by;
            specs.push_back({&stations_.back()->questions, outputs, answers.ni, answers.nj,
                             !request.report_path.empty(), std::move(label)});
        }
        engine::SeriesPlan plan;
        plan.first = steps ? steps->step_names()
                     : request.files.empty()
                         ? input::SeriesName::path(request.first_path)
                         : input::SeriesName::list(std::make_shared<const std::vector<std::string>>(request.files));
        if (steps) {
            plan.window.stamp_order = steps->stamp_order();
            plan.window.century = steps->century();
            plan.steps = steps;
        } else {
            plan.window.full_dates = !request.files.empty();
            plan.window.century = request.century;
        }
        plan.window.start_stamp = request.start;
        plan.window.end_stamp = request.end;
        plan.window.step_hours = request.step_hours;
        plan.window.gaps = request.gaps;
        plan.requested_jobs = request.jobs;
        plan.kernel = request.kernel;
        plan.gzip = request.gzip;
        plan.timing = engine::AnswerTiming::request;
        if (!request.report_path.empty()) plan.other_outputs.push_back(request.report_path);
        if (auto table = output::guarded_input("stations table", request.stations_table)) {
            plan.guarded_inputs.push_back(std::move(*table));
        }
        if (auto list = output::guarded_input("list of files", request.files_list)) {
            plan.guarded_inputs.push_back(std::move(*list));
        }
        engine_.emplace(plan, specs, *this);
        // A stop that the stop thread acts on itself still leaves the report of the run.
        if (!request.report_path.empty()) {
            engine_->set_last_words([this](int signal_number) {
                try {
                    report(128 + signal_number, signal_number, {});
                } catch (const core::RunFailure& failure) {
                    std::fprintf(stderr, "stationspec: %s\n", failure.what());
                }
            });
        }
    }

    ~SeriesRun() {
        // The stop thread outlives the stations: from here on it reports nothing.
        const std::lock_guard lock(report_mutex_);
        reports_closed_ = true;
    }
    SeriesRun(const SeriesRun&) = delete;
    SeriesRun& operator=(const SeriesRun&) = delete;

    // The stations' run, with the report written at its end, however it ends.
    int run() {
        if (request_.report_path.empty()) return run_stations();
        try {
            const int status = run_stations();
            report(status, std::nullopt, {});
            return status;
        } catch (const engine::Interrupted& stop) {
            report(stop.exit_status(), stop.signal_number(), {});
            throw;
        } catch (const core::RunFailure& failure) {
            report(1, std::nullopt, with_file_roles(failure.what(), request_.files));
            throw;
        }
    }

    void station_took_file(std::size_t k) override { show_events(*stations_[k]); }

    void station_failed(std::size_t k, const core::RunFailure& failure) override {
        Station& station = *stations_[k];
        show_events(station);
        console_.failure(station_label(station.request) + ": " + with_file_roles(failure.what(), request_.files));
    }

    void file_read(const std::string& path, std::uint64_t text_bytes) override {
        if (!request_.report_path.empty()) {
            std::error_code error;
            const std::uintmax_t bytes = std::filesystem::file_size(path, error);
            const std::lock_guard lock(report_mutex_);
            files_read_.push_back({path, error ? 0 : bytes});
        }
        console_.file_read(text_bytes);
    }

private:
    // On the run's thread at its end, or on the stop thread when that ends the process.
    void report(int status, std::optional<int> stopped_by, std::optional<std::string> failure) const {
        const std::lock_guard lock(report_mutex_);
        if (reports_closed_ || !engine_) return;
        RunAccount account;
        account.arguments = request_.arguments;
        account.first_path = request_.first_path;
        account.start = request_.start;
        account.end = request_.end;
        account.step_hours = request_.step_hours;
        account.century_from = request_.century          ? "--century"
                               : request_.netcdf_azimuth ? "the files' own times"
                                                         : "years 50-99 in 19xx, 00-49 in 20xx";
        for (std::size_t k = 0; k < stations_.size() && account.century == 0; ++k) {
            account.century = engine_->station(k).century();
        }
        account.files_read = files_read_;
        for (std::size_t k = 0; k < stations_.size(); ++k) {
            const engine::StationRun& run = engine_->station(k);
            std::optional<std::string> message;
            if (run.end() == engine::StationEnd::failed && engine_->failure(k)) {
                message = with_file_roles(engine_->failure(k)->what(), request_.files);
            }
            if (!stopped_by && !message) message = run.why_nothing_written();
            if (!stopped_by && !message) message = no_energy_failure(run, steps_ != nullptr);
            const bool failed = run.end() == engine::StationEnd::failed;
            account.stations.push_back(
                reported_station(run, failed ? "failed" : end_text(run, stopped_by.has_value()), std::move(message)));
            for (auto& warning : station_warnings(k))
                account.stations.back().warnings.push_back(std::move(warning.second));
            const StationRequest& asked = stations_[k]->request;
            // As asked, also for a station that failed before its first file was read.
            account.stations.back().depth = asked.station_depth;
            account.stations.back().boundary_depth = asked.boundary_depth;
            account.stations.back().azimuth = request_.netcdf_azimuth.value_or(asked.azimuth);
            if (asked.netcdf.found_position) {
                ReportedNetcdfStation netcdf;
                netcdf.index = asked.ni;
                netcdf.name = asked.netcdf.found_name;
                netcdf.longitude = asked.netcdf.found_position->first;
                netcdf.latitude = asked.netcdf.found_position->second;
                netcdf.distance_km = asked.netcdf.distance_km;
                const engine::SourceFigures& figures = engine_->source_figures(k);
                for (const double share : figures.kept_share) netcdf.kept_share.push_back(float(share));
                netcdf.fills = figures.fills;
                netcdf.format = asked.netcdf.format;
                for (const BlendedPoint& point : asked.netcdf.blend) {
                    netcdf.blend.push_back({point.index, point.name, point.weight, point.distance_km});
                }
                account.stations.back().netcdf = std::move(netcdf);
            }
            if (steps_) {
                account.stations.back().directions = steps_->directions();
                account.stations.back().directions_basis = steps_->directions_basis();
            }
        }
        if (stopped_by) account.stopped_by = engine::signal_name(*stopped_by);
        account.failure = std::move(failure);
        account.exit_status = status;
        account.started = started_;
        account.ended = std::chrono::system_clock::now();
        account.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - steady_start_).count();
        write_report(request_.report_path, account);
    }

    int run_stations() {
        const engine::SeriesOutcome outcome = engine_->run();
        const std::optional<int> stop = outcome.stop;
        console_.finish();
        bool failed = false;
        std::vector<std::string> nothing_written;
        std::vector<StationEnding> endings;
        endings.reserve(stations_.size());
        for (std::size_t k = 0; k < stations_.size(); ++k) {
            const Station& station = *stations_[k];
            const engine::StationRun& run = engine_->station(k);
            bool station_failed = run.end() == engine::StationEnd::failed;
            if (!station_failed && !stop) {
                // A station that converts nothing is no success for a script, however
                // orderly its end.
                if (const std::optional<std::string> why = run.why_nothing_written()) {
                    station_failed = true;
                    nothing_written.push_back(station_label(station.request) + ": " + *why);
                } else if (const std::optional<std::string> none = no_energy_failure(run, steps_ != nullptr)) {
                    station_failed = true;
                    nothing_written.push_back(station_label(station.request) + ": " + *none);
                }
            }
            failed = failed || station_failed;
            std::string how = end_text(run, stop.has_value());
            if (station.request.netcdf.distance_km) {
                char distance[96];
                std::snprintf(distance, sizeof distance, " (station %d, %.2f km from the position)",
                              int(station.request.ni), *station.request.netcdf.distance_km);
                how += distance;
            }
            endings.push_back(
                {station.request.eng_path, long(run.steps_written()), std::move(how), station_failed, notes_of(run)});
        }
        if (console_.plan().end_report) {
            for (const std::string& line : end_report(endings, console_.counts(), console_.plan().every_station)) {
                console_.report_line(line);
            }
        }
        for (const std::string& message : nothing_written) console_.failure(message);
        // A stopped run says so first and last, and a quiet one shows only failures; the
        // report keeps the figures either way.
        if (!stop && console_.plan().end_report) {
            std::vector<StationWarning> warnings;
            for (std::size_t k = 0; k < stations_.size(); ++k) {
                const std::string label = station_label(stations_[k]->request);
                for (auto& [kind, text] : station_warnings(k)) warnings.push_back({label, kind, std::move(text)});
            }
            for (const std::string& line : warning_lines(warnings, stations_.size(), console_.plan().every_station)) {
                console_.failure(line);
            }
        }
        if (steps_ && !stop && console_.plan().end_report) {
            if (const std::optional<std::string> warning = steps_->no_wind_warning()) {
                console_.failure("warning: " + *warning);
            }
        }
        if (stop) throw engine::Interrupted(*stop);
        return failed ? 1 : 0;
    }

    // The warnings station k's run ended with, each with its kind, in the order told.
    std::vector<std::pair<std::string, std::string>> station_warnings(std::size_t k) const {
        const engine::StationRun& run = engine_->station(k);
        std::vector<std::pair<std::string, std::string>> warnings;
        if (std::optional<std::string> warning = legacy_end_warning(run)) {
            warnings.emplace_back("a named series ended past 1999", std::move(*warning));
        }
        if (std::optional<std::string> warning = passed_over_warning(run)) {
            warnings.emplace_back("files of the list passed over", std::move(*warning));
        }
        for (auto& warning : depth_transform_warnings(run)) warnings.push_back(std::move(warning));
        if (std::optional<std::string> warning = half_plane_warning(engine_->source_figures(k))) {
            warnings.emplace_back("the half plane kept less than 80 % of the energy", std::move(*warning));
        }
        if (std::optional<std::string> warning = rotation_warning(run.figures())) {
            warnings.emplace_back("the rotation kept less than 80 % of the energy", std::move(*warning));
        }
        if (std::optional<std::string> warning = empty_steps_warning(run)) {
            warnings.emplace_back("time steps without energy", std::move(*warning));
        }
        if (const std::int64_t fills = engine_->source_figures(k).fills; fills > 0) {
            warnings.emplace_back("spectrum values read as zero",
                                  std::to_string(fills) +
                                      (fills == 1 ? " spectrum value was" : " spectrum values were") +
                                      " a fill value or no energy (not a number, below zero or beyond any sea's), "
                                      "read as zero");
        }
        return warnings;
    }

    void show_events(Station& station) {
        for (const input::SeriesName& name : station.names) console_.next_name(name.file());
        station.names.clear();
    }

    const SeriesRequest& request_;
    RunConsole console_;
    std::shared_ptr<const formats::PointSource> steps_;
    std::vector<std::unique_ptr<Station>> stations_;
    // For the report: when the run began, and the files it read.
    std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
    std::chrono::steady_clock::time_point steady_start_ = std::chrono::steady_clock::now();
    std::vector<ReportedFile> files_read_;
    // One report at a time, and the files read not added to while one is made.
    mutable std::mutex report_mutex_;
    bool reports_closed_ = false;
    // Last, so that the engine, its workers and the stations' files go before what they use.
    std::optional<engine::SeriesEngine> engine_;
};

}  // namespace

namespace {

// The stations chosen by name or position among the first file's points: each station's
// index, its depth where the file gives it, and what was found of it. A station between
// points, with interpolate, is the weighted mean of the nearest ones.
SeriesRequest with_netcdf_stations(const SeriesRequest& request, formats::PointSource& steps) {
    SeriesRequest resolved = request;
    std::int32_t blend_keys = 0;
    for (StationRequest& station : resolved.stations) {
        // The reader chooses among its points.
        const formats::PointChosen chosen = formats::choose_point(
            steps, {station.netcdf.site, station.netcdf.near, station.netcdf.interpolate}, blend_keys);
        station.ni = chosen.key.ni;
        station.nj = chosen.key.nj;
        station.netcdf.distance_km = chosen.distance_km;
        station.netcdf.format = std::string(steps.format());
        const netcdf::Station& found = *chosen.found;
        station.netcdf.found_name = found.name;
        station.netcdf.found_position = std::pair{found.longitude, found.latitude};
        for (const formats::PointChosen::Part& part : chosen.blend) {
            station.netcdf.blend.push_back({part.point->index, part.point->name, part.weight, part.distance_km});
        }
        const float depth = chosen.depth;
        if (station.netcdf.depth_from_file) {
            if (!(depth > 0.0f)) {
                core::fail(core::FailureKind::refused_value, "station " + std::to_string(found.index) + " of " +
                                                                 core::in_quotes(steps.first_path()) +
                                                                 " has no depth; give the station depth with --depth");
            }
            station.station_depth = depth;
        }
        // The columns are built at the run's azimuth: the half plane is kept as it is.
        station.azimuth = 0.0f;
    }
    // The files are read step by step while the outputs are written: none of the later
    // files may be an output either (the engine checks the first).
    std::vector<std::string> outputs;
    for (const StationRequest& station : resolved.stations) {
        for (const std::string* output : station.output_files()) outputs.push_back(*output);
    }
    if (!resolved.report_path.empty()) outputs.push_back(resolved.report_path);
    std::vector<output::GuardedInput> later;
    for (std::size_t k = 1; k < request.files.size(); ++k) {
        if (std::optional<core::Failure> refusal = output::output_over_first_file(request.files[k], outputs)) {
            core::fail(std::move(*refusal));
        }
        if (auto file = output::guarded_input("later time-step file", request.files[k])) later.push_back(*file);
    }
    if (std::optional<core::Failure> refusal = output::staging_over_input(later, outputs)) {
        core::fail(std::move(*refusal));
    }
    return resolved;
}

std::shared_ptr<formats::PointSource> open_point_source(const std::vector<std::string>& paths, float azimuth,
                                                        const netcdf::ReadChoices& choices) {
    const formats::Format format = formats::recognise(paths.front());
    if (format == formats::Format::netcdf) return std::make_shared<NetcdfSteps>(paths, azimuth, choices);
    if (choices.directions || choices.frequency_range) {
        core::fail(core::FailureKind::refused_value,
                   std::string(choices.directions ? "--directions" : "--frequency-range") +
                       " belongs to NetCDF point spectra; " + core::in_quotes(paths.front()) + " is " +
                       std::string(formats::format_name(format)) + ", whose layout gives its directions");
    }
    std::vector<std::unique_ptr<formats::PointSpectra>> files;
    for (const std::string& path : paths) {
        const formats::Format kind = formats::recognise(path);
        if (kind != format) {
            core::fail(core::FailureKind::malformed_value,
                       core::in_quotes(path) + " is not of the format of " + core::in_quotes(paths.front()) + " (" +
                           std::string(formats::format_name(format)) + "): a series keeps one format");
        }
        files.push_back(formats::open_text_points(path, format));
    }
    return std::make_shared<formats::PointSeries>(std::move(files), azimuth);
}

}  // namespace

namespace {

// A request the engine refuses before the run, said as the command line says its refusals.
int refused_request(const core::RunFailure& failure) {
    std::fprintf(stderr, "%s\n", refused_command_line(failure.what()).message.c_str());
    return refused_command_line_status;
}

}  // namespace

// The checks a run makes before it writes: the engine's of the outputs against the inputs
// and one another, as it is set up; then what it would read and write.
// Every refusal found is said, the plan shown all the same; the status is the first
// refusal's, as the run would end with it.
int dry_run(const SeriesRequest& request, std::shared_ptr<formats::PointSource> steps,
            std::vector<std::string> refusals, int status) {
    std::vector<std::string> found;
    try {
        const SeriesRun checked(request, std::move(steps));
    } catch (const core::RunFailure& failure) {
        // Stations that cannot run together are the request's fault, said alone, as the
        // command line's refusals are.
        if (failure.kind() == core::FailureKind::refused_request) return refused_request(failure);
        found.push_back(failure.what());
    }
    const int shown = show_dry_run(request, stdout, found);
    if (!found.empty() && status == 0) status = 1;
    for (std::string& message : found) refusals.push_back(with_file_roles(std::move(message), request.files));
    std::fflush(stdout);
    std::vector<std::string> said;
    for (const std::string& message : refusals) {
        if (std::find(said.begin(), said.end(), message) != said.end()) continue;
        said.push_back(message);
        std::fprintf(stderr, "stationspec: %s\n", message.c_str());
    }
    return status != 0 ? status : shown;
}

namespace {

int run_series_as_asked(const SeriesRequest& request);

}  // namespace

int run_series(const SeriesRequest& request) {
    // A failure that ends the whole run names its file by its role, as a station's does.
    try {
        return run_series_as_asked(request);
    } catch (const engine::Interrupted&) {
        throw;
    } catch (const core::RunFailure& failure) {
        if (failure.kind() == core::FailureKind::refused_request) return refused_request(failure);
        core::Failure named = failure.failure();
        named.message = with_file_roles(std::move(named.message), request.files);
        throw core::RunFailure(std::move(named));
    }
}

namespace {

int run_series_as_asked(const SeriesRequest& request) {
    // Before any file is read: a table of thousands of stations into a folder that is not
    // there gives one line, not thousands.
    // A dry run goes on to find the other refusals.
    std::vector<std::string> folder_refusals;
    try {
        refuse_unwritable_output_folders(request.stations);
    } catch (const RequestRefusals& refusals) {
        if (!request.dry_run) {
            for (const std::string& message : refusals.messages())
                std::fprintf(stderr, "stationspec: %s\n", message.c_str());
            return refused_command_line_status;
        }
        folder_refusals = refusals.messages();
    }
    const int folder_status = folder_refusals.empty() ? 0 : refused_command_line_status;
    if (!request.netcdf_azimuth && request.dry_run) return dry_run(request, nullptr, folder_refusals, folder_status);
    if (!request.netcdf_azimuth) return SeriesRun(request, nullptr).run();
    netcdf::ReadChoices choices;
    if (!request.netcdf_directions.empty()) {
        choices.directions = request.netcdf_directions == "from" ? netcdf::Directions::from : netcdf::Directions::to;
    }
    choices.frequency_range = request.frequency_range;
    std::shared_ptr<formats::PointSource> steps = open_point_source(request.files, *request.netcdf_azimuth, choices);
    if (const std::optional<std::size_t> count = steps->step_count(); count && *count == 0) {
        core::fail(core::FailureKind::nothing_written,
                   request.files.size() == 1
                       ? "NetCDF file " + core::in_quotes(request.files.front()) +
                             " holds no time step (its time dimension has 0 records); no time step written"
                       : "none of the " + std::to_string(request.files.size()) +
                             " NetCDF files holds a time step (their time dimensions have 0 records); no time step "
                             "written");
    }
    const SeriesRequest resolved = with_netcdf_stations(request, *steps);
    if (request.dry_run) return dry_run(resolved, steps, folder_refusals, folder_status);
    return SeriesRun(resolved, steps).run();
}

}  // namespace

}  // namespace stationspec::app

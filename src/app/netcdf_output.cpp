/*
 * Writes the converted steps of a station to a NetCDF file through a writer made by a loaded
 * module. The maker turns the series header and the station's settings into a plan, and stage
 * creates a staged file and a writer on it. After that append passes on one step at a time, and
 * finish closes the writer before the file is committed under its own name. Calls into the module,
 * the writer's destruction included, are made with the library's mutex held, because the library
 * can be shared between outputs.
 */
#include "app/netcdf_output.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "app/series_run.h"
#include "core/failure.h"
#include "core/quoted.h"
#include "netcdf/module_interface.h"
#include "netcdf/module_loader.h"

namespace stationspec::app {

namespace {

// A list's inputs are named up to this many; the rest are counted.
constexpr std::size_t inputs_named = 100;

// The model spectrum file holds energy per radian of direction; the NetCDF output per degree.
constexpr double per_degree = std::numbers::pi / 180.0;

// fmod keeps the sign of its first operand, so a negative angle needs one turn added: -30 becomes
// 330, while 725 becomes 5 and 360 becomes 0.
double compass(double degrees) {
    const double reduced = std::fmod(degrees, 360.0);
    return reduced < 0.0 ? reduced + 360.0 : reduced;
}

// A writer_ that is set means the file is still open, and the destructor relies on this to tell an
// abandoned output from a finished one. stage must succeed before append or finish is called, and
// neither may follow finish, since both use writer_ without testing it.
class NetcdfStepOutput final : public engine::StepOutput {
public:
    NetcdfStepOutput(std::shared_ptr<NetcdfLibrary> library, std::string path, std::size_t values)
        : library_(std::move(library)), path_(std::move(path)), values_(values) {}

    ~NetcdfStepOutput() override {
        // A run that failed or was stopped: the file is closed and put in place with the
        // whole steps it holds, as the three text files are.
        if (writer_) {
            file_.write_outside([this] {
                const std::lock_guard calls(library_->calls);
                // The result is dropped because a destructor has no caller to return it to and
                // must not throw.
                static_cast<void>(writer_->finish());
                writer_.reset();
            });
        }
        const std::lock_guard calls(library_->calls);
        writer_.reset();
    }
    NetcdfStepOutput(const NetcdfStepOutput&) = delete;
    NetcdfStepOutput& operator=(const NetcdfStepOutput&) = delete;

    void stage(const netcdf::WriterPlan& typed_plan, io::StagedFiles* staged) {
        const io::StagedFile::Outcome outcome = file_.create(path_, staged);
        if (!outcome.ok()) {
            // Two kinds of failure: a refusal is reported in its own words, while the others carry
            // an errno value that strerror puts into words.
            if (!outcome.refusal.empty()) {
                core::fail(core::FailureKind::refused_alias,
                           "the output file " + core::in_quotes(path_) + " " + outcome.refusal);
            }
            const std::string on = outcome.file.empty() ? std::string() : " " + core::in_quotes(outcome.file);
            core::fail({core::FailureKind::cannot_open, path_, 0,
                        std::string(outcome.failed) + on + ": " + std::strerror(outcome.error) + ", NetCDF output " +
                            core::in_quotes(path_)});
        }
        // The writer is given the staged path, not path_, so that a file already under the final
        // name stays until the commit.
        netcdf::WriterPlan plan = typed_plan;
        plan.path = file_.staged_path();
        // The failure is carried out of the lambda and raised after it. The clean-up locks the
        // library's mutex itself, so it must not run while the lambda still holds it.
        std::optional<core::Failure> failure;
        file_.write_outside([&] {
            const std::lock_guard calls(library_->calls);
            netcdf::Opened<netcdf::SpectraWriter> opened = library_->module->module().create_writer(plan);
            writer_ = std::move(opened.object);
            failure = std::move(opened.failure);
        });
        if (failure || !writer_) {
            // The writer closes its file before the staged file under it is discarded.
            release_writer();
            file_.discard();
            core::fail(failure ? std::move(*failure)
                               : core::Failure{core::FailureKind::internal, path_, 0,
                                               "the NetCDF module made no writer for " + core::in_quotes(path_)});
        }
    }

    void append(const engine::OutputStep& step) override {
        netcdf::WrittenStep written;
        written.hours_since_1970 = step.date.hours_since_1970();
        written.energy_per_degree.reserve(values_);
        // Frequency is the outer loop and direction the inner one, both from 1, so (i, j) lands at
        // (i - 1) * nd + j - 1: with nd = 36, (2, 1) is element 36. This has to agree with the
        // order of the axes in the writer's plan.
        for (int i = 1; i <= step.nf; ++i) {
            for (int j = 1; j <= step.nd; ++j) {
                // The product is taken in double and narrowed once: about 57.3 per radian becomes
                // 1.0 per degree.
                written.energy_per_degree.push_back(float(double(step.matrix->at(i, j)) * per_degree));
            }
        }
        written.hs = step.parameters.hs;
        written.tp = step.parameters.tp;
        written.tm01 = step.parameters.tm;
        written.dm = compass(step.directions.mean_direction);
        written.wind_speed = step.record->series_wind;
        written.wind_direction = step.directions.wind_direction;
        std::optional<core::Failure> failure;
        file_.write_outside([&] {
            const std::lock_guard calls(library_->calls);
            failure = writer_->append(written);
        });
        if (failure) give_up(std::move(*failure));
    }

    void finish() override {
        std::optional<core::Failure> failure;
        file_.write_outside([&] {
            const std::lock_guard calls(library_->calls);
            failure = writer_->finish();
            // Cleared even when finish failed, so that the destructor does not finish the same
            // writer again.
            writer_.reset();
        });
        if (failure) give_up(std::move(*failure));
        // Only a closed file is committed: what the writer puts out on closing must be in it
        // before it takes its final name.
        const io::StagedFile::Outcome outcome = file_.commit();
        if (!outcome.ok()) {
            const std::string on = outcome.file.empty() ? std::string() : " " + core::in_quotes(outcome.file);
            core::fail({core::FailureKind::write_error, path_, 0,
                        std::string(outcome.failed) + on + ": " + std::strerror(outcome.error) + ", NetCDF output " +
                            core::in_quotes(path_)});
        }
    }

private:
    // A write that failed may have left part of a step, which no NetCDF file can take
    // back: the file is left out and the earlier one under its name kept.
    [[noreturn]] void give_up(core::Failure failure) {
        // Clearing writer_ before the throw also keeps the destructor from finishing a file that
        // may hold part of a step.
        release_writer();
        file_.discard();
        failure.message += "; the NetCDF output is not written (a file already under its name is kept)";
        core::fail(std::move(failure));
    }

    // Closes the file, if it is still open, with the library held.
    void release_writer() {
        const std::lock_guard calls(library_->calls);
        writer_.reset();
    }

    // Members are destroyed in reverse order, so this one must stay declared before writer_.
    std::shared_ptr<NetcdfLibrary> library_;  // outlives the writer its module made
    std::string path_;
    std::size_t values_ = 0;
    io::StagedFile file_;
    std::unique_ptr<netcdf::SpectraWriter> writer_;
};

}  // namespace

std::vector<std::pair<std::string, std::string>> netcdf_output_attributes(const SeriesRequest& request) {
    std::string inputs;
    if (request.files.empty()) {
        // The later names depend on stamps met during the run, so the rule is recorded in their
        // place.
        inputs = request.first_path + " and the files named after it by their stamps";
    } else {
        for (std::size_t k = 0; k < request.files.size() && k < inputs_named; ++k) {
            if (k > 0) inputs += "\n";
            inputs += request.files[k];
        }
        // With 250 files, 100 are named and the last line reads "and 150 more".
        if (request.files.size() > inputs_named) {
            inputs += "\nand " + std::to_string(request.files.size() - inputs_named) + " more";
        }
    }
    std::vector<std::pair<std::string, std::string>> attributes = {
        {"Conventions", "CF-1.8"},
        {"title", "directional wave spectra of a station, converted for the nearshore model"},
        {"source", std::string("stationspec ") + STATIONSPEC_VERSION},
        {"program", "stationspec"},
        {"program_version", STATIONSPEC_VERSION},
        {"inputs", inputs},
    };
    if (!request.stations_table.empty()) attributes.emplace_back("stations_table", request.stations_table);
    return attributes;
}

NetcdfOutputMaker::NetcdfOutputMaker(std::shared_ptr<NetcdfLibrary> library,
                                     std::vector<std::pair<std::string, std::string>> attributes,
                                     std::optional<std::pair<double, double>> position)
    : library_(std::move(library)), attributes_(std::move(attributes)), position_(position) {}

std::unique_ptr<engine::StepOutput> NetcdfOutputMaker::make(const engine::StepOutputPlan& plan,
                                                            io::StagedFiles* staged) const {
    const core::SpectrumFileHeader& header = *plan.header;
    netcdf::WriterPlan typed;
    // A negative nf counts as 0, since the end of the range would otherwise lie before its start.
    // nf must not exceed the number of frequencies held in the header.
    typed.frequencies.assign(header.frequencies.begin(), header.frequencies.begin() + std::max(header.nf, 0));
    // Column j of the half plane holds the waves coming from 5 j degrees anticlockwise
    // of the azimuth, as a compass direction.
    for (int j = 1; j <= header.nd; ++j) {
        // At azimuth 30, column 1 is 25, column 6 is 0, column 7 wraps to 355 and column 36 is
        // 210.
        typed.directions_from.push_back(float(compass(double(plan.azimuth) - 5.0 * j)));
    }
    typed.azimuth = plan.azimuth;
    // NaN marks a position that was not given. When given, the pair holds the longitude first.
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    typed.longitude = position_ ? position_->first : unknown;
    typed.latitude = position_ ? position_->second : unknown;
    typed.depth = plan.station_depth;
    typed.boundary_depth = plan.boundary_depth;
    typed.attributes = attributes_;
    // The station is added to the plan's copy: attributes_ stays as it is for the other outputs
    // this maker makes.
    typed.attributes.emplace_back("station", std::to_string(plan.ni) + "," + std::to_string(plan.nj));
    // The limits come before the conversion, since a negative int would become a huge std::size_t.
    auto output = std::make_unique<NetcdfStepOutput>(
        library_, plan.path, std::size_t(std::max(header.nf, 0)) * std::size_t(std::max(header.nd, 0)));
    // If staging throws, the output is destroyed with no writer set, so its destructor finishes
    // nothing.
    output->stage(typed, staged);
    return output;
}

}  // namespace stationspec::app

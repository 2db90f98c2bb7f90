// The NetCDF output of one station, in the layout wave-spectrum tools open: efth(time,
// freq, dir) per degree, the directions the waves come from, CF time, the series'
// parameters per step and the station's constants. Steps are appended as the run writes
// them, each in the file at once, so that the file under its staged name always holds
// whole steps.
#include <netcdf.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/quoted.h"
#include "netcdf/module/readers.h"

namespace stationspec::netcdf {

namespace {

// The constructor writes the whole header, both axes and the constants; append then adds one step
// per call, and finish closes the file and reports how that went. Errors in the constructor are
// thrown through check, while append and finish return them.
class NetcdfSpectraWriter final : public SpectraWriter {
public:
    explicit NetcdfSpectraWriter(const WriterPlan& plan)
        : path_(plan.path), frequencies_(plan.frequencies.size()), directions_(plan.directions_from.size()) {
        // NC_CLOBBER replaces a file already at this path.
        check(nc_create(path_.c_str(), NC_CLOBBER | NC_NETCDF4, &id_), "cannot create");
        open_ = true;
        int time_dim = 0;
        int freq_dim = 0;
        int dir_dim = 0;
        // Time is the one dimension without a fixed length, which lets append extend the file a
        // step at a time.
        check(nc_def_dim(id_, "time", NC_UNLIMITED, &time_dim), "cannot define time");
        check(nc_def_dim(id_, "freq", frequencies_, &freq_dim), "cannot define freq");
        check(nc_def_dim(id_, "dir", directions_, &dir_dim), "cannot define dir");
        time_ = variable("time", NC_DOUBLE, {time_dim});
        text(time_, "units", "hours since 1970-01-01 00:00:00");
        text(time_, "calendar", "standard");
        text(time_, "standard_name", "time");
        // The ids of freq and dir stay local because their values are written once, below; the ids
        // that append needs are kept in members.
        const int freq = variable("freq", NC_FLOAT, {freq_dim});
        text(freq, "units", "Hz");
        text(freq, "standard_name", "sea_surface_wave_frequency");
        const int dir = variable("dir", NC_FLOAT, {dir_dim});
        text(dir, "units", "degree");
        text(dir, "standard_name", "sea_surface_wave_from_direction");
        // This order of dimensions fixes the order of start and count in append, and the order of
        // a step's energies: all directions of the first frequency, then those of the second.
        efth_ = variable("efth", NC_FLOAT, {time_dim, freq_dim, dir_dim});
        text(efth_, "units", "m2 s degree-1");
        text(efth_, "standard_name", "sea_surface_wave_directional_variance_spectral_density");
        const struct {
            const char* name;
            const char* units;
            const char* standard_name;
            int* id;
        } series[] = {
            {"hs", "m", "sea_surface_wave_significant_height", &hs_},
            {"tp", "s", "sea_surface_wave_period_at_variance_spectral_density_maximum", &tp_},
            {"tm01", "s", "sea_surface_wave_mean_period_from_variance_spectral_density_first_frequency_moment", &tm01_},
            {"dm", "degree", "sea_surface_wave_from_direction", &dm_},
            {"wspd", "m s-1", "wind_speed", &wspd_},
            {"wdir", "degree", "wind_from_direction", &wdir_},
        };
        // Each row points at the member that append later writes through, so the id of a new
        // variable lands there directly. A series added here also needs its value in append's
        // list.
        for (const auto& one : series) {
            *one.id = variable(one.name, NC_FLOAT, {time_dim});
            text(*one.id, "units", one.units);
            text(*one.id, "standard_name", one.standard_name);
        }
        const struct {
            const char* name;
            const char* units;
            double value;
        } constants[] = {
            {"depth", "m", plan.depth},
            {"boundary_depth", "m", plan.boundary_depth},
            {"azimuth", "degree", plan.azimuth},
            {"lon", "degree_east", plan.longitude},
            {"lat", "degree_north", plan.latitude},
        };
        // Ids are collected while the header is being defined, and the values wait here until
        // nc_enddef has closed the definitions.
        std::vector<std::pair<int, double>> constant_values;
        for (const auto& one : constants) {
            if (std::isnan(one.value)) continue;  // a position not known is left out
            // No dimensions makes a scalar, which holds its one value for the whole file.
            const int id = variable(one.name, NC_DOUBLE, {});
            text(id, "units", one.units);
            constant_values.emplace_back(id, one.value);
        }
        for (const auto& [name, value] : plan.attributes) text(NC_GLOBAL, name.c_str(), value);
        check(nc_enddef(id_), "cannot write the header of");
        check(nc_put_var_float(id_, freq, plan.frequencies.data()), "cannot write freq to");
        check(nc_put_var_float(id_, dir, plan.directions_from.data()), "cannot write dir to");
        for (const auto& [id, value] : constant_values) check(nc_put_var_double(id_, id, &value), "cannot write");
        // Brings the header, axes and constants into the file before the first step is appended.
        check(nc_sync(id_), "cannot write");
    }

    // Closes only what finish has not closed. The result of the close is lost here, so a caller
    // that must know whether the file is complete has to call finish.
    ~NetcdfSpectraWriter() override {
        if (open_) nc_close(id_);
    }
    NetcdfSpectraWriter(const NetcdfSpectraWriter&) = delete;
    NetcdfSpectraWriter& operator=(const NetcdfSpectraWriter&) = delete;

    std::optional<core::Failure> append(const WrittenStep& step) override {
        // The library takes frequencies times directions values from a bare pointer and cannot see
        // the vector's length. With 25 frequencies and 36 directions a step must hold 900 values,
        // or the write would run past its end or leave some out.
        if (step.energy_per_degree.size() != frequencies_ * directions_) {
            return failure("a step of " + std::to_string(step.energy_per_degree.size()) + " values for " +
                           std::to_string(frequencies_) + " frequencies by " + std::to_string(directions_) +
                           " directions");
        }
        // One start and count serve all the variables written here: the library reads as many
        // entries as the variable has dimensions, so time and the series use only the first, and
        // efth all three.
        const std::size_t at[] = {steps_, 0, 0};
        const std::size_t count[] = {1, frequencies_, directions_};
        // Hours since 1970, as the units attribute of time declares.
        const double time = double(step.hours_since_1970);
        int code = nc_put_vara_double(id_, time_, at, count, &time);
        if (code == NC_NOERR) code = nc_put_vara_float(id_, efth_, at, count, step.energy_per_degree.data());
        const std::pair<int, float> values[] = {
            {hs_, float(step.hs)}, {tp_, float(step.tp)},    {tm01_, float(step.tm01)},
            {dm_, float(step.dm)}, {wspd_, step.wind_speed}, {wdir_, step.wind_direction},
        };
        for (const auto& [id, value] : values) {
            // After the first error nothing more is written, and code keeps that error for the
            // message.
            if (code == NC_NOERR) code = nc_put_vara_float(id_, id, at, count, &value);
        }
        if (code == NC_NOERR) code = nc_sync(id_);
        if (code != NC_NOERR) return failure(std::string("cannot write a step: ") + nc_strerror(code));
        // The index moves on only once the step has been written and synced. After a failure it
        // stays, so another append would write over the same place.
        ++steps_;
        return std::nullopt;
    }

    std::optional<core::Failure> finish() override {
        if (!open_) return std::nullopt;
        // Cleared before the close, so that the destructor does not close the id a second time
        // even when this close reports an error. A repeated finish returns no failure.
        open_ = false;
        const int code = nc_close(id_);
        if (code != NC_NOERR) return failure(std::string("cannot close: ") + nc_strerror(code));
        return std::nullopt;
    }

private:
    // The words in what come before "NetCDF output", so they end to suit it: "cannot define hs in"
    // gives "cannot define hs in NetCDF output ...".
    void check(int code, const std::string& what) const {
        if (code != NC_NOERR) {
            throw core::RunFailure(
                core::Failure{core::FailureKind::write_error, path_, 0,
                              what + " NetCDF output " + core::in_quotes(path_) + ": " + nc_strerror(code)});
        }
    }

    int variable(const char* name, nc_type type, std::initializer_list<int> dimensions) {
        int id = -1;
        check(nc_def_var(id_, name, type, int(dimensions.size()), dimensions.begin(), &id),
              std::string("cannot define ") + name + " in");
        return id;
    }

    // The length is given explicitly, so no terminating NUL is stored. With NC_GLOBAL as the id
    // the attribute belongs to the file itself.
    void text(int variable_id, const char* name, const std::string& value) {
        check(nc_put_att_text(id_, variable_id, name, value.size(), value.c_str()),
              std::string("cannot write the attribute ") + name + " to");
    }

    core::Failure failure(const std::string& what) const {
        return core::Failure{core::FailureKind::write_error, path_, 0,
                             "NetCDF output " + core::in_quotes(path_) + ": " + what};
    }

    std::string path_;
    std::size_t frequencies_ = 0;
    std::size_t directions_ = 0;
    int id_ = -1;
    bool open_ = false;
    // The steps written so far, which is also the time index of the next one.
    std::size_t steps_ = 0;
    int time_ = -1;
    int efth_ = -1;
    int hs_ = -1;
    int tp_ = -1;
    int tm01_ = -1;
    int dm_ = -1;
    int wspd_ = -1;
    int wdir_ = -1;
};

std::unique_ptr<SpectraWriter> create(const WriterPlan& plan) { return std::make_unique<NetcdfSpectraWriter>(plan); }

}  // namespace

// The module tests this create pointer for null before calling it, and null would mean that no
// output can be written.
WriterEntry spectra_writer() { return {"NetCDF output", &create}; }

}  // namespace stationspec::netcdf

/*
 * Reads point spectra from a NetCDF file and turns one time step at a time into a StepScan.
 * Constructing a SpectrumSeries opens the file, checks its dimensions and coordinates, and keeps
 * its frequencies, directions, times and stations in a File; the energies stay on disk until
 * scan_step reads them for the stations asked for. What cannot be used is thrown as a Failure that
 * names the file. Built without STATIONSPEC_NETCDF, the constructor does nothing but throw, and
 * the other methods are there so that callers still link.
 */
#include "netcdf/spectrum_series.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "core/quoted.h"
#include "netcdf/classic_extent.h"
#include "netcdf/half_plane.h"

#if STATIONSPEC_NETCDF
#include <netcdf.h>
#endif

namespace stationspec::netcdf {

#if STATIONSPEC_NETCDF
bool netcdf_available() { return true; }
#else
bool netcdf_available() { return false; }
#endif

#if STATIONSPEC_NETCDF

namespace {

// Radians in one degree. Dividing an angle in radians by it gives degrees: pi / 2 becomes 90.
constexpr double degree = std::numbers::pi / 180.0;

// Far beyond any sea's spectral density (m2 s rad-1), and far enough below the largest
// float that a whole spectrum of such values still sums to a finite energy.
constexpr double most_energy = 1e30;

// The values index Slab::stride, which has six places: a role added here needs a larger array
// there.
enum class Role { time, station, frequency, direction, text, other };

// Names are matched exactly and in lower case, except those of text dimensions, which may end in a
// length, as string16 does. A name not listed becomes other, which read_slab accepts only with
// length 1.
Role role_of(const std::string& name) {
    if (name == "time") return Role::time;
    if (name == "station" || name == "stations" || name == "site") return Role::station;
    if (name == "frequency" || name == "freq") return Role::frequency;
    if (name == "direction" || name == "dir") return Role::direction;
    if (name.starts_with("string") || name.starts_with("name_strlen")) return Role::text;
    return Role::other;
}

// The open file's handle, closed when the series goes.
class Handle {
public:
    // Takes over an id that nc_open has already given; there is no state for a file that is not
    // open.
    Handle(const std::string& path, int id) : path_(path), id_(id) {}
    ~Handle() { nc_close(id_); }
    // A copy would close the same id twice, and by then the library may have given that id to
    // another file.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    int id() const { return id_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int id_;
};

struct Dimension {
    std::string name;
    Role role = Role::other;
    std::size_t length = 0;
};

// A variable and how its stored values become the values meant.
struct Variable {
    int id = -1;
    std::string name;
    nc_type type = NC_NAT;
    std::vector<int> dimensions;  // dimension ids, in the variable's order
    std::optional<double> fill;   // the stored value that marks a missing value
    // A second mark for missing values. Like fill, it is compared with the value as stored, before
    // scale and offset are applied.
    std::optional<double> missing;
    double scale = 1.0;
    double offset = 0.0;
    bool log_packed = false;  // a short energy: E = 10^(0.0004 v) - 1e-12
};

}  // namespace

// The open file and what the constructor settled about it. SpectrumSeries reads the members
// without a trailing underscore directly, and changes none of them after construction: a scan
// reads further values from the file but keeps nothing here.
class SpectrumSeries::File {
public:
    File(const std::string& path, const ReadChoices& choices);

    const std::string& path() const { return handle_.path(); }

    [[noreturn]] void fail(const std::string& what) const {
        throw Failure("NetCDF file " + core::in_quotes(path()) + ": " + what);
    }
    // doing says what was being tried; the library's own text for the status follows it in
    // brackets.
    void check(int status, const std::string& doing) const {
        if (status != NC_NOERR) fail(doing + " (" + nc_strerror(status) + ")");
    }

    // Empty where the file has no such variable, which is how the optional ones are asked for.
    // variable() turns that absence into a failure.
    std::optional<Variable> find_variable(const char* name) const;
    Variable variable(const char* name) const {
        std::optional<Variable> found = find_variable(name);
        if (!found) fail(std::string("no variable ") + core::in_quotes(name));
        return *found;
    }
    // Empty both where the attribute is missing and where it is not of type NC_CHAR, so a caller
    // cannot tell the two apart. The text comes back trimmed.
    std::optional<std::string> text_attribute(int variable_id, const char* name) const;
    // The variable that holds a dimension's values: the one named as the dimension.
    Variable coordinate(Role role) const {
        // The first dimension of the role is taken, as dimension_length does, so that the length
        // and the values belong to the same one.
        for (const Dimension& dimension : dimensions_) {
            if (dimension.role == role) return variable(dimension.name.c_str());
        }
        fail("no dimension for the variable");
    }

    // The stored values of a variable at one time (or all times, for the time variable
    // itself) and a run of stations, in the variable's dimension order; every other
    // dimension whole. stride gives, per role, the step between neighbours in the values.
    struct Slab {
        std::vector<double> values;
        // Indexed by Role. A role the variable does not have keeps 0 and so adds nothing to an
        // offset.
        std::size_t stride[6] = {};
    };
    Slab read_slab(const Variable& variable, std::size_t time, std::size_t first_station,
                   std::size_t stations_read) const;

    // A stored value as meant: NaN for a missing one.
    static double decode(const Variable& variable, double stored);

    // Declared first, so that it is built before the other members. If the constructor's body then
    // throws, this member is complete and its destructor still closes the file.
    Handle handle_;
    std::vector<Dimension> dimensions_;
    std::size_t time_count = 0;
    std::size_t station_count = 0;
    std::size_t frequency_count = 0;
    std::size_t direction_count = 0;

    std::vector<Station> stations;
    std::vector<StepTime> times;
    std::vector<float> frequencies;
    // With 0.03, 0.04, 0.05 and 0.06 Hz in the file and a range of 0.04 to 0.05, frequencies holds
    // two values and this holds 1 and 2, counted from 0.
    std::vector<std::size_t> frequency_index;  // of each frequency taken, in the file's axis
    Directions directions = Directions::to;
    DirectionsBasis directions_basis = DirectionsBasis::layout;
    std::vector<double> directions_from;
    Variable energy;
    double energy_per_radian = 1.0;  // the factor to energy per radian
    std::optional<Variable> depth;
    std::optional<Variable> wind_speed;
    std::optional<Variable> wind_direction;

private:
    // Static because it runs in the initialiser of handle_, before there is a File whose fail
    // could be called.
    static int open(const std::string& path);
    void settle_directions(const std::optional<std::string>& standard_name, const ReadChoices& choices);
    void refuse_fill_values(const Variable& variable, std::span<const double> values, const char* what) const;
};

namespace {

// What each dimension of the file is, mapped by its name.
std::size_t dimension_length(const std::vector<Dimension>& dimensions, Role role) {
    for (const Dimension& dimension : dimensions) {
        if (dimension.role == role) return dimension.length;
    }
    // An absent dimension and one of length 0 look the same to the caller.
    return 0;
}

// The text ends at its first NUL or at length, whichever comes first, and only then are blanks and
// tabs taken off both ends. Seven characters holding " AB1 ", a NUL and an "x" give "AB1". Text
// that is all blanks gives an empty string.
std::string trimmed(const char* text, std::size_t length) {
    std::size_t end = 0;
    for (; end < length && text[end] != '\0'; ++end) {
    }
    std::size_t first = 0;
    while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (end > first && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return std::string(text + first, end - first);
}

}  // namespace

int SpectrumSeries::File::open(const std::string& path) {
    const auto refuse = [&](const std::string& what) {
        throw Failure("NetCDF file " + core::in_quotes(path) + ": " + what);
    };
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // A classic header is read here first: the library takes memory for whatever it
    // declares, and reads a file cut short as if its missing values were fill values.
    std::optional<std::uint64_t> data_end;
    // Where the size cannot be had, the header is left unread and nc_open reports what is wrong
    // with the path.
    if (!error) {
        const ClassicLayout layout = read_classic_layout(path, size);
        if (layout.fault) refuse("its header " + *layout.fault + "; the file is damaged");
        data_end = layout.data_end;
        // Only a file shorter than its header promises is refused; bytes after the end of the data
        // are let pass.
        if (data_end && *data_end > size) {
            refuse("it ends at " + std::to_string(size) + " bytes, before the end of its data at " +
                   std::to_string(*data_end) + " bytes: the file is cut short");
        }
    }
    int id = -1;
    const int status = nc_open(path.c_str(), NC_NOWRITE, &id);
    if (status != NC_NOERR) {
        throw Failure("cannot open the NetCDF file " + core::in_quotes(path) + ": " + nc_strerror(status));
    }
    return id;
}

std::optional<std::string> SpectrumSeries::File::text_attribute(int variable_id, const char* name) const {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(handle_.id(), variable_id, name, &type, &length) != NC_NOERR || type != NC_CHAR) return {};
    std::string value(length, '\0');
    check(nc_get_att_text(handle_.id(), variable_id, name, value.data()),
          std::string("cannot read the attribute ") + name);
    return trimmed(value.data(), value.size());
}

std::optional<Variable> SpectrumSeries::File::find_variable(const char* name) const {
    Variable variable;
    if (nc_inq_varid(handle_.id(), name, &variable.id) != NC_NOERR) return {};
    variable.name = name;
    int dimension_count = 0;
    check(nc_inq_var(handle_.id(), variable.id, nullptr, &variable.type, &dimension_count, nullptr, nullptr),
          std::string("cannot read the variable ") + name);
    // The count is asked for first because nc_inq_vardimid fills an array that must already have a
    // place for each dimension.
    variable.dimensions.resize(std::size_t(dimension_count));
    check(nc_inq_vardimid(handle_.id(), variable.id, variable.dimensions.data()),
          std::string("cannot read the dimensions of ") + name);

    // Gives the first value of a numeric attribute. A text attribute cannot be converted to a
    // number, so it counts as absent and the defaults of Variable stay.
    const auto number_attribute = [&](const char* attribute) -> std::optional<double> {
        nc_type type = NC_NAT;
        std::size_t length = 0;
        if (nc_inq_att(handle_.id(), variable.id, attribute, &type, &length) != NC_NOERR || length < 1 ||
            type == NC_CHAR || type == NC_STRING) {
            return {};
        }
        // nc_get_att_double writes all the attribute's values, so there must be room for the whole
        // length although one is used.
        std::vector<double> values(length);
        check(nc_get_att_double(handle_.id(), variable.id, attribute, values.data()),
              std::string("cannot read the attribute ") + attribute + " of " + name);
        return values.front();
    };
    variable.fill = number_attribute("_FillValue");
    if (!variable.fill) {
        // The library's own fill of the type, which it writes where nothing was written.
        switch (variable.type) {
            case NC_BYTE:
                variable.fill = NC_FILL_BYTE;
                break;
            case NC_SHORT:
                variable.fill = NC_FILL_SHORT;
                break;
            case NC_INT:
                variable.fill = NC_FILL_INT;
                break;
            case NC_FLOAT:
                // Values are read as doubles, so the float fill is widened in the same way and the
                // test in decode can ask for exact equality.
                variable.fill = double(NC_FILL_FLOAT);
                break;
            case NC_DOUBLE:
                variable.fill = NC_FILL_DOUBLE;
                break;
            // Other types get no default fill, and only their own attributes can then mark a
            // missing value.
            default:
                break;
        }
    }
    variable.missing = number_attribute("missing_value");
    const std::optional<double> scale = number_attribute("scale_factor");
    const std::optional<double> offset = number_attribute("add_offset");
    if (scale) variable.scale = *scale;
    if (offset) variable.offset = *offset;
    // An integer energy without its own scale is the wave model's logarithmic packing.
    variable.log_packed =
        std::string_view(name) == "efth" && (variable.type == NC_SHORT || variable.type == NC_INT) && !scale && !offset;
    return variable;
}

// The marks for missing values are held against the stored number, since the file gives them in
// stored form; unpacking first would hide them. With a scale of 0.01 and an offset of 5, a stored
// 250 means 7.5.
double SpectrumSeries::File::decode(const Variable& variable, double stored) {
    if (!std::isfinite(stored) || (variable.fill && stored == *variable.fill) ||
        (variable.missing && stored == *variable.missing)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // A stored -30000 gives 10^-12 - 1e-12, which is 0, and a stored 0 gives almost exactly 1.
    // Below -30000 the difference falls under zero by less than 1e-12, and max brings it back to
    // 0.
    if (variable.log_packed) return std::max(0.0, std::pow(10.0, 0.0004 * stored) - 1e-12);
    return stored * variable.scale + variable.offset;
}

// Chooses a start and a count for each dimension by its role, so that a caller need not know the
// order in which the file stores them. The caller finds its values again through stride. Asking
// for 0 stations of a variable given by station yields an empty slab.
SpectrumSeries::File::Slab SpectrumSeries::File::read_slab(const Variable& variable, std::size_t time,
                                                           std::size_t first_station, std::size_t stations_read) const {
    const std::size_t rank = variable.dimensions.size();
    std::vector<std::size_t> start(rank, 0);
    std::vector<std::size_t> count(rank, 1);
    std::vector<Role> roles(rank);
    for (std::size_t d = 0; d < rank; ++d) {
        // The library's dimension ids serve as indices here, because the constructor filled
        // dimensions_ in the order of the ids.
        const Dimension& dimension = dimensions_[std::size_t(variable.dimensions[d])];
        roles[d] = dimension.role;
        switch (dimension.role) {
            case Role::time:
                // A variable of time alone is the times themselves, read whole.
                if (rank == 1) {
                    count[d] = dimension.length;
                } else {
                    start[d] = time;
                }
                break;
            case Role::station:
                start[d] = first_station;
                count[d] = stations_read;
                break;
            case Role::frequency:
            case Role::direction:
            case Role::text:
                count[d] = dimension.length;
                break;
            case Role::other:
                // With length 1, the start of 0 and the count of 1 set above take the only entry,
                // so that its meaning does not matter.
                if (dimension.length != 1)
                    fail("the variable " + variable.name + " has a dimension of unknown meaning");
                break;
        }
    }
    Slab slab;
    std::size_t total = 1;
    // The last dimension varies fastest, so the strides are built from the end. For efth by time,
    // station, 30 frequencies and 24 directions, read for one station, direction gets 1, frequency
    // 24, and station and time 720.
    for (std::size_t d = rank; d-- > 0;) {
        slab.stride[std::size_t(roles[d])] = total;
        total *= count[d];
    }
    slab.values.resize(total);
    // With no stations asked for, or a dimension of length 0, there is nothing to ask the library
    // for, and the empty slab goes back as it is.
    if (total > 0) {
        check(nc_get_vara_double(handle_.id(), variable.id, start.data(), count.data(), slab.values.data()),
              "cannot read " + variable.name);
    }
    return slab;
}

// The convention by, in this order: --directions, the direction's standard name, the
// layout. The wave model's point output names its dimensions station, frequency and
// direction and gives the directions the waves go to; the layout by site, freq and dir
// gives those they come from.
void SpectrumSeries::File::settle_directions(const std::optional<std::string>& standard_name,
                                             const ReadChoices& choices) {
    // A listing of stations uses no directions, so a file that does not say its convention is not
    // refused for it; "to" is then just a value to go on with.
    if (choices.directions || choices.stations_only) {
        directions = choices.directions.value_or(Directions::to);
        directions_basis = DirectionsBasis::option;
        return;
    }
    if (standard_name) {
        const bool from = standard_name->find("from_direction") != std::string::npos;
        const bool to = standard_name->find("to_direction") != std::string::npos;
        // A name with neither phrase, or with both, settles nothing, and the layout is tried next.
        // The standard name sea_surface_wave_to_direction, for one, settles on "to".
        if (from != to) {
            directions = from ? Directions::from : Directions::to;
            directions_basis = DirectionsBasis::standard_name;
            return;
        }
    }
    // Here the name must match as well as the role. role_of also takes "stations", and a mixture
    // such as station, freq and dir, but neither fits a layout below, and the convention then has
    // to come from elsewhere.
    const auto named = [&](Role role, const char* name) {
        return std::any_of(dimensions_.begin(), dimensions_.end(),
                           [&](const Dimension& d) { return d.role == role && d.name == name; });
    };
    if (named(Role::station, "station") && named(Role::frequency, "frequency") && named(Role::direction, "direction")) {
        directions = Directions::to;
        directions_basis = DirectionsBasis::layout;
        return;
    }
    if (named(Role::station, "site") && named(Role::frequency, "freq") && named(Role::direction, "dir")) {
        directions = Directions::from;
        directions_basis = DirectionsBasis::layout;
        return;
    }
    fail(
        "its directions do not say whether the waves come from them or go to them (no standard_name says, nor "
        "does the file's layout); give --directions from or --directions to");
}

void SpectrumSeries::File::refuse_fill_values(const Variable& variable, std::span<const double> values,
                                              const char* what) const {
    for (std::size_t k = 0; k < values.size(); ++k) {
        // decode is used here only to tell whether a value is missing; its result is not kept. The
        // message counts from 1.
        if (!std::isfinite(decode(variable, values[k]))) {
            fail("its " + std::string(what) + " " + std::to_string(k + 1) + " of " + std::to_string(values.size()) +
                 " is a fill value or not a number: a coordinate must hold every value");
        }
    }
}

// The order of the steps matters. The dimensions come first, because coordinate and read_slab look
// them up, and their lengths are held to the limits before arrays of those sizes are made. The
// frequencies and directions are settled before the times, and the stations last, since whether
// there is a first time decides how their values are read.
SpectrumSeries::File::File(const std::string& path, const ReadChoices& choices) : handle_(path, open(path)) {
    const int id = handle_.id();
    int dimension_count = 0;
    check(nc_inq_ndims(id, &dimension_count), "cannot read the dimensions");
    // Dimension ids of a classic file are 0 to n - 1; in a NetCDF-4 file also, for the
    // root group's own dimensions, which are those the point output uses.
    dimensions_.resize(std::size_t(dimension_count));
    for (int d = 0; d < dimension_count; ++d) {
        // One byte more than the longest name, for its terminating NUL.
        char name[NC_MAX_NAME + 1] = {};
        std::size_t length = 0;
        check(nc_inq_dim(id, d, name, &length), "cannot read the dimensions");
        dimensions_[std::size_t(d)] = {name, role_of(name), length};
    }
    time_count = dimension_length(dimensions_, Role::time);
    station_count = dimension_length(dimensions_, Role::station);
    frequency_count = dimension_length(dimensions_, Role::frequency);
    direction_count = dimension_length(dimensions_, Role::direction);
    // Time has no such test: a file whose time dimension is still of length 0 opens, with an empty
    // list of times.
    if (station_count == 0) fail("no station dimension (\"station\")");
    if (frequency_count == 0) fail("no frequency dimension (\"frequency\")");
    if (direction_count == 0) fail("no direction dimension (\"direction\")");
    // A header may declare any length; nothing is taken for one beyond what hindcasts hold.
    const auto refuse_length = [&](Role role, std::size_t length, std::size_t most, const char* what) {
        if (length <= most) return;
        std::string name;
        for (const Dimension& dimension : dimensions_) {
            if (dimension.role == role) name = dimension.name;
        }
        fail("its dimension " + core::in_quotes(name) + " declares " + std::to_string(length) + " " + what +
             ", more than the " + std::to_string(most) + " a point-spectrum file may hold");
    };
    refuse_length(Role::frequency, frequency_count, most_file_frequencies, "frequencies");
    refuse_length(Role::direction, direction_count, most_file_directions, "directions");
    refuse_length(Role::station, station_count, most_file_stations, "stations");
    refuse_length(Role::time, time_count, most_file_times, "times");

    energy = variable("efth");
    const auto has_role = [&](const Variable& v, Role role) {
        return std::any_of(v.dimensions.begin(), v.dimensions.end(),
                           [&](int d) { return dimensions_[std::size_t(d)].role == role; });
    };
    // scan_step picks one time and one station and then walks by the strides of frequency and
    // direction, so that efth needs all four dimensions. Their order in the file is free.
    for (Role role : {Role::time, Role::station, Role::frequency, Role::direction}) {
        if (!has_role(energy, role)) fail("efth is not given by time, station, frequency and direction");
    }
    if (const std::optional<std::string> units = text_attribute(energy.id, "units");
        units && units->find("deg") != std::string::npos) {
        // Units such as m2 s deg-1 mean energy per degree. A radian is about 57.3 degrees, so 0.01
        // per degree becomes about 0.573 per radian. Without units, or with units that do not
        // contain "deg", the factor stays 1.
        energy_per_radian = 180.0 / std::numbers::pi;
    }

    // Frequencies as the file gives them, in Hz, those outside the range asked for left out.
    const Slab frequency_slab = read_slab(coordinate(Role::frequency), 0, 0, 0);
    refuse_fill_values(coordinate(Role::frequency), frequency_slab.values, "frequency");
    for (std::size_t i = 0; i < frequency_slab.values.size(); ++i) {
        // Made a float before the test because the limits are floats: a double 0.1 in the file
        // then equals a limit of 0.1 and is kept, as both ends belong to the range.
        const float f = float(frequency_slab.values[i]);
        if (choices.frequency_range && !(f >= choices.frequency_range->first && f <= choices.frequency_range->second))
            continue;
        frequencies.push_back(f);
        frequency_index.push_back(i);
    }
    if (frequencies.empty()) {
        fail("none of its " + std::to_string(frequency_count) + " frequencies lies inside --frequency-range");
    }
    // Counted after the range is applied, so that a file of 60 frequencies can still be used with
    // a range that leaves 50 or fewer.
    if (frequencies.size() > std::size_t(frequency_capacity) && !choices.stations_only) {
        fail(std::string(choices.frequency_range ? "--frequency-range leaves " : "it has ") +
             std::to_string(frequencies.size()) + " frequencies, more than the " + std::to_string(frequency_capacity) +
             " a model spectrum file holds; take at most " + std::to_string(frequency_capacity) +
             " of them with --frequency-range FMIN,FMAX (in Hz)");
    }

    // Directions as the waves come from, in degrees.
    const Variable direction = coordinate(Role::direction);
    const Slab direction_slab = read_slab(direction, 0, 0, 0);
    refuse_fill_values(direction, direction_slab.values, "direction");
    const std::optional<std::string> direction_units = text_attribute(direction.id, "units");
    // Units that do not start with "rad", and missing units, are taken as degrees.
    const bool in_radians = direction_units && direction_units->starts_with("rad");
    settle_directions(text_attribute(direction.id, "standard_name"), choices);
    for (double value : direction_slab.values) {
        double angle = in_radians ? value / degree : value;
        // Waves going to 270 come from 450, which is the same direction as 90. The sum is not
        // brought back below 360 here, so users of directions_from must expect such values.
        if (directions == Directions::to) angle += 180.0;
        directions_from.push_back(angle);
    }
    if (const std::optional<std::string> fault = direction_axis_fault(directions_from, direction_slab.values)) {
        fail(*fault);
    }

    // Times in whole hours.
    if (time_count > 0) {
        const Variable time = coordinate(Role::time);
        const std::optional<std::string> units = text_attribute(time.id, "units");
        if (!units) fail("the time has no units");
        // A time without a calendar attribute is taken as Gregorian, which is also the default of
        // the CF conventions.
        if (const std::optional<std::string> calendar = text_attribute(time.id, "calendar");
            calendar && *calendar != "standard" && *calendar != "gregorian" && *calendar != "proleptic_gregorian") {
            fail("the time's calendar " + core::in_quotes(*calendar) + " is not the Gregorian calendar");
        }
        TimeUnits parsed;
        // The parser reports bad units as std::invalid_argument; handing its text to fail adds the
        // file's name.
        try {
            parsed = parse_time_units(*units);
        } catch (const std::invalid_argument& refused) {
            fail(refused.what());
        }
        if (time.dimensions.size() != 1) fail("the variable time is not given by the time dimension alone");
        // Read in blocks, so that a header declaring more times than the file holds fails
        // at the first fill value, not after taking memory for all of them.
        constexpr std::size_t block = 65536;
        std::vector<double> values;
        for (std::size_t first = 0; first < time_count; first += block) {
            // With 100000 times, the first block takes 65536 and the second the remaining 34464.
            std::size_t count = std::min(block, time_count - first);
            values.resize(count);
            check(nc_get_vara_double(id, time.id, &first, &count, values.data()), "cannot read time");
            for (std::size_t k = 0; k < count; ++k) {
                const double value = decode(time, values[k]);
                if (!std::isfinite(value)) {
                    fail("its time " + std::to_string(first + k + 1) + " of " + std::to_string(time_count) +
                         " is a fill value or not a number: a coordinate must hold every value");
                }
                // A float time holds about seven digits; a double's rounding is well below a second.
                const double tolerance =
                    0.5 + (time.type == NC_FLOAT ? std::fabs(value * parsed.unit_seconds) * 1.2e-7 : 0.0);
                try {
                    // The tolerance is in seconds. A float time of 20000 in units of 86400 seconds
                    // lies at 1.728e9 seconds; 1.2e-7 of that, plus 0.5, is about 208 seconds. For
                    // a time of any other type it stays at half a second.
                    const CalendarHour hour = hour_of(value, parsed, tolerance);
                    // Times must rise strictly when counted in hours, so a repeated hour is
                    // refused just like a step back.
                    if (!times.empty() && hour.hours_since_1970() <= times.back().hour.hours_since_1970()) {
                        fail("the time " + describe(hour) + " does not follow " + describe(times.back().hour));
                    }
                    times.push_back({hour.stamp(), hour});
                } catch (const std::invalid_argument& refused) {
                    fail(refused.what());
                }
            }
        }
    }

    // Depth and wind are optional: where their variables are absent, the values read later are NaN
    // and the file is still accepted.
    depth = find_variable("dpt");
    // The wave model's names for the wind, or those of the layout by site, freq and dir.
    wind_speed = find_variable("wnd");
    wind_direction = find_variable("wnddir");
    // Speed and direction change names as a pair. A wnddir found without wnd is dropped here, so
    // that the two are not taken from different sets of names.
    if (!wind_speed) {
        wind_speed = find_variable("wspd");
        wind_direction = find_variable("wdir");
    }

    // The stations as the first time gives them.
    stations.resize(station_count);
    for (std::size_t s = 0; s < station_count; ++s) stations[s].index = int(s + 1);
    // store says which field of a Station the value goes to. Without the variable, NaN is stored
    // for each station, which marks the value as not known.
    const auto per_station = [&](const std::optional<Variable>& v, auto store) {
        if (!v) {
            for (Station& station : stations) store(station, std::numeric_limits<double>::quiet_NaN());
            return;
        }
        // A variable given by time has no first time to read in a file without times. Asking for 0
        // stations then keeps the library from being asked for a time that does not exist, and the
        // loop below stores NaN. A variable without a time dimension, as positions often are, is
        // read for all stations in either case.
        const Slab slab = read_slab(*v, 0, 0, time_count > 0 || !has_role(*v, Role::time) ? station_count : 0);
        for (std::size_t s = 0; s < station_count; ++s) {
            const double value = s < slab.values.size()
                                     ? decode(*v, slab.values[s * slab.stride[std::size_t(Role::station)]])
                                     : std::numeric_limits<double>::quiet_NaN();
            store(stations[s], value);
        }
    };
    // The long name is used where a file has both.
    const auto either = [&](const char* name, const char* short_name) {
        std::optional<Variable> found = find_variable(name);
        return found ? found : find_variable(short_name);
    };
    per_station(either("longitude", "lon"), [](Station& station, double value) { station.longitude = value; });
    per_station(either("latitude", "lat"), [](Station& station, double value) { station.latitude = value; });
    per_station(depth, [](Station& station, double value) { station.depth = float(value); });

    // A station_name that is missing, or of a type other than NC_CHAR, is passed over and the
    // stations keep empty names.
    if (const std::optional<Variable> names = find_variable("station_name"); names && names->type == NC_CHAR) {
        // Stays 0 where no dimension of station_name is a text one; nothing is read then, and the
        // names stay empty.
        std::size_t length = 0;
        for (int d : names->dimensions) {
            if (dimensions_[std::size_t(d)].role == Role::text) length = dimensions_[std::size_t(d)].length;
        }
        // Names of some dozen characters; a header may declare any length.
        constexpr std::size_t most_name_length = 1024;
        if (length > most_name_length) {
            fail("its station names are declared " + std::to_string(length) + " characters long, more than the " +
                 std::to_string(most_name_length) + " a name may have");
        }
        std::vector<char> text(station_count * std::max<std::size_t>(length, 1));
        std::vector<std::size_t> start(names->dimensions.size(), 0);
        std::vector<std::size_t> count(names->dimensions.size(), 1);
        // A dimension of another role keeps start 0 and count 1, so that names given by time as
        // well are taken from the first one.
        for (std::size_t d = 0; d < names->dimensions.size(); ++d) {
            const Dimension& dimension = dimensions_[std::size_t(names->dimensions[d])];
            if (dimension.role == Role::station) count[d] = station_count;
            if (dimension.role == Role::text) count[d] = length;
        }
        if (length > 0) {
            check(nc_get_vara_text(id, names->id, start.data(), count.data(), text.data()), "cannot read station_name");
            // The names lie one after another, each length characters wide: with 16, the third
            // starts at character 32. A name may fill its whole width without a NUL, so the width
            // is passed along as the bound.
            for (std::size_t s = 0; s < station_count; ++s) stations[s].name = trimmed(&text[s * length], length);
        }
    }
}

#else

// Gives the accessors below something to compile against. In this build the constructor of
// SpectrumSeries throws before a File is made, so no object is left to call them on.
class SpectrumSeries::File {
public:
    std::vector<Station> stations;
    std::vector<StepTime> times;
    std::vector<float> frequencies;
    std::string file_path;
    const std::string& path() const { return file_path; }
};

#endif

SpectrumSeries::SpectrumSeries(const std::string& path, const ReadChoices& choices) {
#if STATIONSPEC_NETCDF
    file_ = std::make_unique<File>(path, choices);
#else
    (void)choices;
    throw Failure("cannot read " + core::in_quotes(path) +
                  ": the file is NetCDF, and this build reads no NetCDF files (it was built without libnetcdf)");
#endif
}

// Defaulted here rather than where the class is declared, because destroying a File needs its
// complete type.
SpectrumSeries::~SpectrumSeries() = default;
SpectrumSeries::SpectrumSeries(SpectrumSeries&&) noexcept = default;
SpectrumSeries& SpectrumSeries::operator=(SpectrumSeries&&) noexcept = default;

const std::string& SpectrumSeries::path() const { return file_->path(); }
const std::vector<Station>& SpectrumSeries::stations() const { return file_->stations; }
const std::vector<StepTime>& SpectrumSeries::times() const { return file_->times; }
const std::vector<float>& SpectrumSeries::frequencies() const { return file_->frequencies; }

const char* directions_text(Directions directions) { return directions == Directions::from ? "from" : "to"; }

const char* directions_basis_text(DirectionsBasis basis) {
    switch (basis) {
        case DirectionsBasis::standard_name:
            return "standard_name";
        case DirectionsBasis::layout:
            return "layout";
        case DirectionsBasis::option:
            return "--directions";
    }
    // Reached only with a value outside the enumerators, such as a cast can make. Leaving default
    // out of the switch lets a compiler warn when an enumerator is added and not handled.
    return "";
}

#if STATIONSPEC_NETCDF

// Counts the whole direction axis of the file, not the half_plane_columns that scan_step converts
// it to.
int SpectrumSeries::file_directions() const { return int(file_->direction_count); }
Directions SpectrumSeries::directions() const { return file_->directions; }
DirectionsBasis SpectrumSeries::directions_basis() const { return file_->directions_basis; }
// The speed alone decides; the direction's variable may still be absent, and its values are then
// NaN.
bool SpectrumSeries::has_wind() const { return file_->wind_speed.has_value(); }

// Reads the spectra of one time for the stations listed (1-based) and converts each to
// half_plane_columns directions. Although const, it reads from the open file at each call, so it
// falls under the library's rule of one thread at a time. The results follow the order of
// station_indices, and a station listed twice is read and returned twice. An empty list gives the
// header alone.
StepScan SpectrumSeries::scan_step(std::size_t t, std::span<const int> station_indices, float azimuth) const {
    const File& file = *file_;
    // With no times in the file, any t is refused here. Both the reads at t and file.times[t]
    // below rely on this test.
    if (t >= file.times.size()) throw std::out_of_range("no such time step");
    const int nf = int(file.frequencies.size());
    const int nd = int(file.direction_count);
    const float column_azimuth = columns_azimuth(azimuth);
    // Made once for the step, since it depends on the file's directions and the azimuth and not on
    // the station or the frequency.
    const DirectionColumns columns(file.directions_from, double(column_azimuth));

    StepScan step;
    step.scan.outcome = input::FileOutcome::scanned;
    step.scan.header.nf = nf;
    step.scan.header.nd = half_plane_columns;
    // Taken from the azimuth that columns_azimuth returned, not from the argument, so that header
    // and columns agree: a column azimuth of 20 gives 110.
    step.scan.header.reference_angle = float(double(column_azimuth) + 90.0);
    step.scan.header.frequencies = file.frequencies;
    // As a text file's scan says at its first record: the grid a station's matrix must take.
    if (!station_indices.empty()) {
        step.scan.no_room_failure =
            core::Failure{core::FailureKind::out_of_memory, file.path(), 0,
                          "no room for a spectrum of " + std::to_string(nf) + " frequencies by " +
                              std::to_string(half_plane_columns) + " directions from \"" + file.path() + "\""};
    }

    // Each frequency's share of the energy is weighed by its bin width, as the wave
    // parameters weigh it: half the distance between the neighbours, the end bins as
    // their inner neighbours. Without an interior bin every frequency weighs alike.
    std::vector<double> widths(std::size_t(nf), 1.0);
    // For 0.04, 0.05, 0.07 and 0.10 Hz the inner widths are (0.07 - 0.04) / 2 = 0.015 and (0.10 -
    // 0.05) / 2 = 0.025, and with the ends copied from them the widths are 0.015, 0.015, 0.025 and
    // 0.025. With one or two frequencies there is no inner bin to copy, and the widths stay 1.
    if (nf >= 3) {
        for (int i = 1; i + 1 < nf; ++i) {
            widths[std::size_t(i)] =
                (double(file.frequencies[std::size_t(i + 1)]) - double(file.frequencies[std::size_t(i - 1)])) * 0.5;
        }
        widths[0] = widths[1];
        widths[std::size_t(nf - 1)] = widths[std::size_t(nf - 2)];
    }

    // Fetches one value at time t with a read of its own. An absent variable, an empty slab and a
    // stored fill value all come out as NaN, so that the caller has one case to test.
    const auto one_value = [&](const std::optional<Variable>& v, std::size_t station) -> double {
        if (!v) return std::numeric_limits<double>::quiet_NaN();
        const File::Slab slab = file.read_slab(*v, t, station, 1);
        return slab.values.empty() ? std::numeric_limits<double>::quiet_NaN() : File::decode(*v, slab.values[0]);
    };

    std::vector<double> row_values(static_cast<std::size_t>(nd));
    for (const int index : station_indices) {
        // Tested before index - 1 is made unsigned, where an index of 0 would wrap to a huge
        // number. A bad index throws away the whole step, including stations already converted.
        if (index < 1 || std::size_t(index) > file.station_count) {
            file.fail("no station " + std::to_string(index) + " among its " + std::to_string(file.station_count));
        }
        const std::size_t s = std::size_t(index - 1);
        // The slab holds all the file's frequencies, also those left out by the range; the loop
        // below picks out the ones taken.
        const File::Slab slab = file.read_slab(file.energy, t, s, 1);
        const std::size_t f_stride = slab.stride[std::size_t(Role::frequency)];
        const std::size_t d_stride = slab.stride[std::size_t(Role::direction)];

        input::StationScan station;
        station.outcome = input::StationOutcome::found;
        station.overlay.nf = nf;
        station.overlay.nd = half_plane_columns;
        station.overlay.values.assign(std::size_t(nf) * half_plane_columns, 0.0f);
        std::int64_t fills = 0;
        double total = 0.0;
        double kept = 0.0;
        for (int i = 0; i < nf; ++i) {
            // Leads from a frequency taken to its place in the file. If the first one taken is
            // number 1 on the file's axis and f_stride is 24, its row starts at value 24.
            const std::size_t row_start = file.frequency_index[std::size_t(i)] * f_stride;
            for (int k = 0; k < nd; ++k) {
                // A value that is no energy (a fill value, not a number, below zero or beyond
                // any sea's) is counted with the fill values and read as no energy.
                const double value = File::decode(file.energy, slab.values[row_start + std::size_t(k) * d_stride]) *
                                     file.energy_per_radian;
                // Written so that NaN fails, since comparisons with it are false. A value of
                // exactly 0 passes: it is a real absence of energy and is not counted as a fill.
                // The upper limit applies after the conversion to energy per radian.
                const bool energy = value >= 0.0 && value <= most_energy;
                if (!energy) ++fills;
                row_values[std::size_t(k)] = energy ? value : 0.0;
            }
            // Each frequency fills its own stretch of half_plane_columns values in the overlay,
            // one after another in the order of header.frequencies. row_values is used again for
            // the next frequency, with each place written anew.
            const DirectionColumns::Row row =
                columns.convert(row_values, std::span<float>(station.overlay.values)
                                                .subspan(std::size_t(i) * half_plane_columns, half_plane_columns));
            // The sums cover frequencies of different bin widths, so each row counts by its width:
            // a row total of 2 over 0.025 Hz weighs more than one of 3 over 0.015 Hz (0.05 against
            // 0.045).
            total += row.total * widths[std::size_t(i)];
            kept += row.kept * widths[std::size_t(i)];
        }

        core::RecordHeader& record = station.record;
        record.stamp = file.times[t].stamp;
        record.ni = index;
        record.nj = 1;
        // The depth at time t, which may differ from the one in Station, read for the first time
        // only.
        record.aux_value = seven_column_value(float(one_value(file.depth, s)));
        const double speed = one_value(file.wind_speed, s);
        const double direction = one_value(file.wind_direction, s);
        // Only the speed is tested. A missing wind is marked in series_wind, where 999 stands in
        // place of a speed.
        if (std::isnan(speed)) {
            // No wind: the series' mark, as a text record's wind of 1.00 gives it.
            record.wind_speed = 0.0f;
            record.series_wind = 999.0f;
        } else {
            record.wind_speed = seven_column_value(float(speed));
            record.series_wind = record.wind_speed;
        }
        record.wind_direction = seven_column_value(float(direction));

        // The three lists grow together, so that entry n of each belongs to station_indices[n].
        step.scan.stations.push_back(std::move(station));
        // With a total of 2.0 and 1.5 kept, the share is 0.75. A spectrum without energy has lost
        // nothing, so its share is 1 and a division of 0 by 0 is avoided.
        step.kept_share.push_back(total > 0.0 ? kept / total : 1.0);
        step.fills.push_back(fills);
    }
    return step;
}

#else

// These definitions satisfy the linker. No object exists to call them on in this build, because
// the constructor throws, so their values carry no meaning.
int SpectrumSeries::file_directions() const { return 0; }
Directions SpectrumSeries::directions() const { return Directions::to; }
DirectionsBasis SpectrumSeries::directions_basis() const { return DirectionsBasis::layout; }
bool SpectrumSeries::has_wind() const { return false; }

StepScan SpectrumSeries::scan_step(std::size_t, std::span<const int>, float) const { return {}; }

#endif

}  // namespace stationspec::netcdf

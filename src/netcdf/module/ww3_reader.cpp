// The reader of WAVEWATCH III point output: efth(time, station, frequency, direction)
// in m2 s rad-1, with each station's position, depth and wind; or a file of the layout
// by site, freq and dir. Whether the directions are those the waves come from or go to
// is read from the file (its standard_name, else its layout) or given, never guessed.
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "core/quoted.h"
#include "netcdf/half_plane.h"
#include "netcdf/module/nc_file.h"
#include "netcdf/module/readers.h"

namespace stationspec::netcdf {

// The file's own helpers, apart from those of the other readers built into the module.
namespace ww3_file {
namespace {

constexpr double degree = std::numbers::pi / 180.0;

// The enumerators serve as indexes into Slab::stride, which has six entries, one for each role. A
// role added here needs that array enlarged with it, or read_slab writes past its end.
enum class Role { time, station, frequency, direction, text, other };

// Exact names are tried first, then two prefixes, so string40 becomes text. A name not recognised
// becomes other, which read_slab accepts only where the dimension has length 1.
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
    // Takes over an id that is already open. From here on this object alone closes it.
    Handle(const std::string& path, int id) : path_(path), id_(id) {}
    ~Handle() { nc_close(id_); }
    // A copy would close the same id a second time, so copying is barred; that also bars copying
    // the Ww3File which holds the handle.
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
    // Compared with the value as stored, before scale and offset. When the file gives no
    // _FillValue, find_variable sets the library's default for the common number types; for the
    // other types it stays empty.
    std::optional<double> fill;   // the stored value that marks a missing value
    std::optional<double> missing;
    double scale = 1.0;
    double offset = 0.0;
    bool log_packed = false;  // a short energy: E = 10^(0.0004 v) - 1e-12
};

// The constructor reads everything except the spectra: dimensions, axes, times and stations, all
// kept in layout_. read() then fetches a run of times for chosen stations through read_slab, using
// the strides to turn the file's dimension order into the fixed order of the block. Inside the
// class errors travel as core::RunFailure: the constructor lets them out, while read() catches
// them and returns them as a value.
class Ww3File final : public PointSpectra {
public:
    Ww3File(const std::string& path, const ReadChoices& choices);

    const SpectraLayout& layout() const override { return layout_; }
    std::optional<core::Failure> read(std::size_t first_time, std::size_t time_count, std::span<const int> wanted,
                                      SpectraBlock& block) override;

    const std::string& path() const { return handle_.path(); }

    // Does not return, so callers may use a value right after testing it. It takes the path from
    // handle_ and therefore works only once that member is built.
    [[noreturn]] void fail(const std::string& what, core::FailureKind kind = core::FailureKind::malformed_value) const {
        throw core::RunFailure(core::Failure{kind, path(), 0, "NetCDF file " + core::in_quotes(path()) + ": " + what});
    }
    void check(int status, const std::string& doing) const {
        if (status != NC_NOERR) fail(doing + " (" + nc_strerror(status) + ")", core::FailureKind::read_error);
    }

    std::optional<Variable> find_variable(const char* name) const;
    Variable variable(const char* name) const {
        std::optional<Variable> found = find_variable(name);
        if (!found) fail(std::string("no variable ") + core::in_quotes(name));
        return *found;
    }
    std::optional<std::string> text_attribute(int variable_id, const char* name) const;
    // The variable that holds a dimension's values: the one named as the dimension.
    Variable coordinate(Role role) const {
        // Takes the first dimension of the role and looks for a variable of the same name. A
        // dimension without such a variable ends in the failure raised by variable().
        for (const Dimension& dimension : dimensions_) {
            if (dimension.role == role) return variable(dimension.name.c_str());
        }
        fail("no dimension for the variable");
    }

    // The stored values of a variable at a run of times (or all times, for the time
    // variable itself) and a run of stations, in the variable's dimension order; every
    // other dimension whole, in one call of the library. stride gives, per role, the step
    // between neighbours in the values (0 along a dimension the variable lacks).
    struct Slab {
        std::vector<double> values;
        // The element for time t, station s, frequency f and direction d lies at the sum of each
        // index times the stride of its role, counted from the start of the slab and not of the
        // file.
        std::size_t stride[6] = {};
    };
    Slab read_slab(const Variable& variable, std::size_t time, std::size_t times_read, std::size_t first_station,
                   std::size_t stations_read) const;

    // A stored value as meant: NaN for a missing one.
    static double decode(const Variable& variable, double stored);

    // Built in the constructor's initialiser list, so a failure thrown later in the constructor
    // still destroys it and closes the file.
    Handle handle_;
    SpectraLayout layout_;
    std::vector<Dimension> dimensions_;
    std::size_t time_count = 0;
    std::size_t station_count = 0;
    std::size_t frequency_count = 0;
    std::size_t direction_count = 0;

    // These references are short names for parts of layout_, so filling them fills what layout()
    // returns. They are bound to this very object, which is one more reason why it must not be
    // copied.
    std::vector<Station>& stations = layout_.stations;
    std::vector<StepTime>& times = layout_.times;
    std::vector<float>& frequencies = layout_.frequencies;
    // Runs parallel to frequencies. It is needed because the axis kept may start later than the
    // file's or skip some of its entries.
    std::vector<std::size_t> frequency_index;  // of each frequency taken, in the file's axis
    Directions& directions = layout_.directions;
    DirectionsBasis& directions_basis = layout_.directions_basis;
    std::vector<double>& directions_from = layout_.directions_from;
    Variable energy;
    double energy_per_radian = 1.0;  // the factor to energy per radian
    std::optional<Variable> depth;
    std::optional<Variable> wind_speed;
    std::optional<Variable> wind_direction;

private:
    static int open(const std::string& path);
    void settle_directions(const std::optional<std::string>& standard_name, const ReadChoices& choices);
    void refuse_fill_values(const Variable& variable, std::span<const double> values, const char* what) const;
};

// What each dimension of the file is, mapped by its name.
std::size_t dimension_length(const std::vector<Dimension>& dimensions, Role role) {
    for (const Dimension& dimension : dimensions) {
        if (dimension.role == role) return dimension.length;
    }
    // Zero stands both for a dimension that is absent and for one of length zero. The constructor
    // refuses either for stations, frequencies and directions, but accepts it for time, as a file
    // without times.
    return 0;
}

// Reads up to the first NUL or length characters, whichever comes first, so the text need not be
// terminated. Blanks and tabs are then taken off both ends; text of blanks alone gives an empty
// string.
std::string trimmed(const char* text, std::size_t length) {
    std::size_t end = 0;
    for (; end < length && text[end] != '\0'; ++end) {
    }
    std::size_t first = 0;
    while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (end > first && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return std::string(text + first, end - first);
}

// Static, because it runs while handle_ is still being initialised. For the same reason it builds
// its failure itself: fail() would ask handle_ for the path.
int Ww3File::open(const std::string& path) {
    int id = -1;
    const int status = nc_open(path.c_str(), NC_NOWRITE, &id);
    if (status != NC_NOERR) {
        throw core::RunFailure(
            core::Failure{core::FailureKind::cannot_open, path, 0,
                          "cannot open the NetCDF file " + core::in_quotes(path) + ": " + nc_strerror(status)});
    }
    return id;
}

std::optional<std::string> Ww3File::text_attribute(int variable_id, const char* name) const {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    // An attribute that is not of type NC_CHAR counts as absent, so callers fall back as if the
    // file did not have it.
    if (nc_inq_att(handle_.id(), variable_id, name, &type, &length) != NC_NOERR || type != NC_CHAR) return {};
    std::string value(length, '\0');
    check(nc_get_att_text(handle_.id(), variable_id, name, value.data()),
          std::string("cannot read the attribute ") + name);
    return trimmed(value.data(), value.size());
}

std::optional<Variable> Ww3File::find_variable(const char* name) const {
    Variable variable;
    // Absence is a normal answer here, since many of the variables are optional. Once the variable
    // is found, an error in reading its description is a failure.
    if (nc_inq_varid(handle_.id(), name, &variable.id) != NC_NOERR) return {};
    variable.name = name;
    int dimension_count = 0;
    check(nc_inq_var(handle_.id(), variable.id, nullptr, &variable.type, &dimension_count, nullptr, nullptr),
          std::string("cannot read the variable ") + name);
    variable.dimensions.resize(std::size_t(dimension_count));
    check(nc_inq_vardimid(handle_.id(), variable.id, variable.dimensions.data()),
          std::string("cannot read the dimensions of ") + name);

    const auto number_attribute = [&](const char* attribute) -> std::optional<double> {
        nc_type type = NC_NAT;
        std::size_t length = 0;
        // Text is passed over because the library does not convert characters to numbers. The
        // buffer below must have room for the whole attribute, as the library writes every
        // element, though only the first is used.
        if (nc_inq_att(handle_.id(), variable.id, attribute, &type, &length) != NC_NOERR || length < 1 ||
            type == NC_CHAR || type == NC_STRING) {
            return {};
        }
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
                variable.fill = double(NC_FILL_FLOAT);
                break;
            case NC_DOUBLE:
                variable.fill = NC_FILL_DOUBLE;
                break;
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

// Markers are compared before unpacking, because they are given in stored units. A marker that is
// itself NaN never compares equal, but the finite test catches it.
double Ww3File::decode(const Variable& variable, double stored) {
    if (!std::isfinite(stored) || (variable.fill && stored == *variable.fill) ||
        (variable.missing && stored == *variable.missing)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // A stored 10000 gives 10^4, and a stored -30000 gives 10^-12 less 1e-12, about zero. Lower
    // stored values would come out slightly negative, so the result is held at zero.
    if (variable.log_packed) return std::max(0.0, std::pow(10.0, 0.0004 * stored) - 1e-12);
    return stored * variable.scale + variable.offset;
}

// Builds the start and count of one hyperslab from the role of each dimension, so the variable may
// have its dimensions in any order. The caller must keep the times and stations asked for inside
// the file; an error from the library becomes a read failure.
Ww3File::Slab Ww3File::read_slab(const Variable& variable, std::size_t time, std::size_t times_read,
                                 std::size_t first_station, std::size_t stations_read) const {
    const std::size_t rank = variable.dimensions.size();
    std::vector<std::size_t> start(rank, 0);
    std::vector<std::size_t> count(rank, 1);
    std::vector<Role> roles(rank);
    for (std::size_t d = 0; d < rank; ++d) {
        const Dimension& dimension = dimensions_[std::size_t(variable.dimensions[d])];
        roles[d] = dimension.role;
        switch (dimension.role) {
            case Role::time:
                // A variable of time alone is the times themselves, read whole.
                if (rank == 1) {
                    count[d] = dimension.length;
                } else {
                    start[d] = time;
                    count[d] = times_read;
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
                // A dimension of length 1 adds nothing to the position and is read at index 0.
                // With a longer one there would be no telling which entry is meant.
                if (dimension.length != 1)
                    fail("the variable " + variable.name + " has a dimension of unknown meaning");
                break;
        }
    }
    Slab slab;
    std::size_t total = 1;
    // The last dimension varies fastest in the library's order, so strides build up from the end.
    // For efth with 2 times, 3 stations, 25 frequencies and 24 directions they are 1 for
    // direction, 24 for frequency, 600 for station and 1800 for time, in 3600 values.
    for (std::size_t d = rank; d-- > 0;) {
        slab.stride[std::size_t(roles[d])] = total;
        total *= count[d];
    }
    slab.values.resize(total);
    // A count of zero along some dimension leaves an empty slab and no call to the library. The
    // constructor uses this when a file has no times.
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
void Ww3File::settle_directions(const std::optional<std::string>& standard_name, const ReadChoices& choices) {
    // With stations_only the file's convention is not looked at: to is taken unless the option
    // says otherwise, so a file whose convention is unclear can still list its stations.
    if (choices.directions || choices.stations_only) {
        directions = choices.directions.value_or(Directions::to);
        directions_basis = DirectionsBasis::option;
        return;
    }
    if (standard_name) {
        const bool from = standard_name->find("from_direction") != std::string::npos;
        const bool to = standard_name->find("to_direction") != std::string::npos;
        // The name decides only if it holds exactly one of the two phrases, as
        // sea_surface_wave_from_direction does. With both or neither, the layout decides.
        if (from != to) {
            directions = from ? Directions::from : Directions::to;
            directions_basis = DirectionsBasis::standard_name;
            return;
        }
    }
    const auto named = [&](Role role, const char* name) {
        return std::any_of(dimensions_.begin(), dimensions_.end(),
                           [&](const Dimension& d) { return d.role == role && d.name == name; });
    };
    // All three names must match together. A mixture such as station with freq and dir fits
    // neither layout and ends in the failure below.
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

// Decodes each value only to test it and changes nothing. Positions in the message count from 1.
void Ww3File::refuse_fill_values(const Variable& variable, std::span<const double> values, const char* what) const {
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!std::isfinite(decode(variable, values[k]))) {
            fail("its " + std::string(what) + " " + std::to_string(k + 1) + " of " + std::to_string(values.size()) +
                 " is a fill value or not a number: a coordinate must hold every value");
        }
    }
}

// The order matters. Dimensions come first, because coordinate() and read_slab() look them up;
// their lengths are checked before any buffer is sized by them; the direction convention is
// settled before the angles are turned; and the times precede the stations, whose values are taken
// at the first time.
Ww3File::Ww3File(const std::string& path, const ReadChoices& choices) : handle_(path, open(path)) {
    layout_.path = path;
    layout_.format = "WAVEWATCH III NetCDF point spectra";
    const int id = handle_.id();
    int dimension_count = 0;
    check(nc_inq_ndims(id, &dimension_count), "cannot read the dimensions");
    // Dimension ids of a classic file are 0 to n - 1; in a NetCDF-4 file also, for the
    // root group's own dimensions, which are those the point output uses.
    dimensions_.resize(std::size_t(dimension_count));
    // Each dimension is stored at the index equal to its id, because read_slab and the role tests
    // use a variable's dimension ids directly as indexes into dimensions_.
    for (int d = 0; d < dimension_count; ++d) {
        char name[NC_MAX_NAME + 1] = {};
        std::size_t length = 0;
        check(nc_inq_dim(id, d, name, &length), "cannot read the dimensions");
        dimensions_[std::size_t(d)] = {name, role_of(name), length};
    }
    time_count = dimension_length(dimensions_, Role::time);
    station_count = dimension_length(dimensions_, Role::station);
    frequency_count = dimension_length(dimensions_, Role::frequency);
    direction_count = dimension_length(dimensions_, Role::direction);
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
    // read() finds energy values by the strides of these four roles. A role that efth lacked would
    // have stride 0, and one value would be repeated along that axis without notice.
    for (Role role : {Role::time, Role::station, Role::frequency, Role::direction}) {
        if (!has_role(energy, role)) fail("efth is not given by time, station, frequency and direction");
    }
    // A density per degree becomes one per radian by multiplying with 180/pi, so 1 per degree is
    // about 57.3 per radian. Without units, or with units that do not mention degrees, the factor
    // stays 1.
    if (const std::optional<std::string> units = text_attribute(energy.id, "units");
        units && units->find("deg") != std::string::npos) {
        energy_per_radian = 180.0 / std::numbers::pi;
    }
    // A NetCDF-4 file stores efth in chunks; a read of whole chunks along time costs the
    // library one decode of each.
    {
        int storage = 0;
        std::vector<std::size_t> chunk(energy.dimensions.size(), 1);
        // This is only a hint for speed, so an error from the query is ignored and times_per_read
        // keeps the value it had. The maximum keeps the hint from ever being zero.
        if (nc_inq_var_chunking(id, energy.id, &storage, chunk.data()) == NC_NOERR && storage == NC_CHUNKED) {
            for (std::size_t d = 0; d < energy.dimensions.size(); ++d) {
                if (dimensions_[std::size_t(energy.dimensions[d])].role == Role::time)
                    layout_.times_per_read = std::max<std::size_t>(1, chunk[d]);
            }
        }
    }

    // Frequencies as the file gives them, in Hz, those outside the range asked for left out.
    const Slab frequency_slab = read_slab(coordinate(Role::frequency), 0, 1, 0, 0);
    refuse_fill_values(coordinate(Role::frequency), frequency_slab.values, "frequency");
    for (std::size_t i = 0; i < frequency_slab.values.size(); ++i) {
        const float f = float(frequency_slab.values[i]);
        // Both bounds are inclusive and are compared with the float that is kept. With a range of
        // 0.05 to 0.1 and a file axis of 0.04, 0.06 and 0.09, frequencies holds the last two and
        // frequency_index holds 1 and 2.
        if (choices.frequency_range && !(f >= choices.frequency_range->first && f <= choices.frequency_range->second))
            continue;
        frequencies.push_back(f);
        frequency_index.push_back(i);
    }
    if (frequencies.empty()) {
        fail("none of its " + std::to_string(frequency_count) + " frequencies lies inside --frequency-range");
    }
    // Counts the frequencies kept, not those in the file, so the choice of range above affects the
    // outcome.
    if (const std::optional<core::Failure> fault = too_many_frequencies(frequencies.size(), choices)) {
        fail(fault->message, fault->kind);
    }

    // Directions as the waves come from, in degrees.
    const Variable direction = coordinate(Role::direction);
    const Slab direction_slab = read_slab(direction, 0, 1, 0, 0);
    refuse_fill_values(direction, direction_slab.values, "direction");
    const std::optional<std::string> direction_units = text_attribute(direction.id, "units");
    const bool in_radians = direction_units && direction_units->starts_with("rad");
    settle_directions(text_attribute(direction.id, "standard_name"), choices);
    for (double value : direction_slab.values) {
        // An angle of pi/2 radians becomes 90 degrees. Where the waves go to 90 they come from
        // 270; a direction of 270 becomes 450 and is not folded back into one turn here. The order
        // of the axis is left as in the file, so index d means the same direction in
        // directions_from and in the energy.
        double angle = in_radians ? value / degree : value;
        if (directions == Directions::to) angle += 180.0;
        directions_from.push_back(angle);
    }
    if (const std::optional<core::Failure> fault = direction_axis_fault(directions_from, direction_slab.values)) {
        fail(fault->message, fault->kind);
    }

    // Times in whole hours.
    if (time_count > 0) {
        const Variable time = coordinate(Role::time);
        const std::optional<std::string> units = text_attribute(time.id, "units");
        if (!units) fail("the time has no units");
        TimeUnits parsed;
        // The parser reports units or a calendar it does not accept by std::invalid_argument,
        // which is turned into a failure that names the file.
        try {
            parsed = gregorian_time_units(*units, text_attribute(time.id, "calendar"));
        } catch (const std::invalid_argument& refused) {
            fail(refused.what());
        }
        // The reads below pass a single start and a single count. For a variable of more
        // dimensions the library would read past those two numbers.
        if (time.dimensions.size() != 1) fail("the variable time is not given by the time dimension alone");
        // Read in blocks, so that a header declaring more times than the file holds fails
        // at the first fill value, not after taking memory for all of them.
        constexpr std::size_t block = 65536;
        std::vector<double> values;
        for (std::size_t first = 0; first < time_count; first += block) {
            // The last block holds what is left: 100000 times are read as 65536 and then 34464.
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
                // The tolerance matters for float times counted in large units. A value of 20000
                // with unit_seconds of 86400 is 1.728e9 seconds, which allows about 208 seconds; a
                // double is allowed half a second.
                try {
                    const CalendarHour hour = hour_of(value, parsed, tolerance);
                    // Times must strictly increase as whole hours, so a repeated time is refused,
                    // and so are two that round to the same hour.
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

    depth = find_variable("dpt");
    // The wave model's names for the wind, or those of the layout by site, freq and dir.
    wind_speed = find_variable("wnd");
    wind_direction = find_variable("wnddir");
    // The speed decides for both. If wnd is missing, the direction is replaced as well, so a speed
    // from one naming is never paired with a direction from the other.
    if (!wind_speed) {
        wind_speed = find_variable("wspd");
        wind_direction = find_variable("wdir");
    }
    layout_.has_wind = wind_speed.has_value();

    // The stations as the first time gives them.
    stations.resize(station_count);
    // Numbered from 1, as read() expects in its wanted list; the place in the vector is one less.
    for (std::size_t s = 0; s < station_count; ++s) stations[s].index = int(s + 1);
    const auto per_station = [&](const std::optional<Variable>& v, auto store) {
        if (!v) {
            for (Station& station : stations) store(station, std::numeric_limits<double>::quiet_NaN());
            return;
        }
        // If the variable depends on time and the file has no times, there is no first time to
        // read. Asking for zero stations then yields an empty slab, and every station gets NaN
        // instead of a library error.
        const Slab slab = read_slab(*v, 0, 1, 0, time_count > 0 || !has_role(*v, Role::time) ? station_count : 0);
        for (std::size_t s = 0; s < station_count; ++s) {
            const double value = s < slab.values.size()
                                     ? decode(*v, slab.values[s * slab.stride[std::size_t(Role::station)]])
                                     : std::numeric_limits<double>::quiet_NaN();
            store(stations[s], value);
        }
    };
    const auto either = [&](const char* name, const char* short_name) {
        std::optional<Variable> found = find_variable(name);
        return found ? found : find_variable(short_name);
    };
    per_station(either("longitude", "lon"), [](Station& station, double value) { station.longitude = value; });
    per_station(either("latitude", "lat"), [](Station& station, double value) { station.latitude = value; });
    per_station(depth, [](Station& station, double value) { station.depth = float(value); });

    // Names are optional, and only character arrays are read. Otherwise the stations are left
    // without a name from the file.
    if (const std::optional<Variable> names = find_variable("station_name"); names && names->type == NC_CHAR) {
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
        for (std::size_t d = 0; d < names->dimensions.size(); ++d) {
            const Dimension& dimension = dimensions_[std::size_t(names->dimensions[d])];
            if (dimension.role == Role::station) count[d] = station_count;
            if (dimension.role == Role::text) count[d] = length;
        }
        if (length > 0) {
            check(nc_get_vara_text(id, names->id, start.data(), count.data(), text.data()), "cannot read station_name");
            // Takes the text as one row of length characters per station: with 16 characters, the
            // name of the third station starts at 32. A variable whose dimensions are the other
            // way round would not fit this indexing.
            for (std::size_t s = 0; s < station_count; ++s) stations[s].name = trimmed(&text[s * length], length);
        }
    }
}

std::optional<core::Failure> Ww3File::read(std::size_t first_time, std::size_t times_wanted,
                                           std::span<const int> wanted, SpectraBlock& block) {
    try {
        // Written as a subtraction so that a huge request cannot wrap round; the first test keeps
        // the difference from going below zero. With 10 times, asking for 3 from index 8 fails,
        // since only 2 remain.
        if (first_time > time_count || times_wanted > time_count - first_time) {
            fail("no times " + std::to_string(first_time + 1) + " to " + std::to_string(first_time + times_wanted) +
                     " among its " + std::to_string(time_count),
                 core::FailureKind::internal);
        }
        int lowest = std::numeric_limits<int>::max();
        int highest = 0;
        for (const int index : wanted) {
            if (index < 1 || std::size_t(index) > station_count) {
                fail("no station " + std::to_string(index) + " among its " + std::to_string(station_count),
                     core::FailureKind::internal);
            }
            lowest = std::min(lowest, index);
            highest = std::max(highest, index);
        }
        // The frequencies taken, which may be a part of the file's.
        const std::size_t nf = frequencies.size();
        const std::size_t nd = direction_count;
        const std::size_t ns = wanted.size();
        size_block(block, first_time, times_wanted, ns, nf, nd);
        // The block has already been sized, so an empty request still leaves it with the right
        // shape. Returning here also keeps the span below from being computed out of lowest and
        // highest when no station has set them.
        if (ns == 0 || times_wanted == 0) return std::nullopt;

        // The stations are read as one run from the lowest to the highest where they lie
        // close together (every station of a time step in one call, as the file stores
        // them), and one by one where they are scattered.
        const std::size_t span = std::size_t(highest - lowest + 1);
        // Reading unwanted stations in between is accepted up to about four times the number
        // wanted, plus 16. Stations 3 and 10 span 8, within the limit of 24, and go in one read;
        // stations 1 and 500 span 500 and take two.
        const bool one_run = span <= 4 * ns + 16;
        const auto each_run = [&](auto take) {
            if (one_run) {
                take(std::size_t(lowest - 1), span);
                return;
            }
            for (const int index : wanted) take(std::size_t(index - 1), std::size_t(1));
        };
        // Copies a slab's values of the wanted stations it holds into the block.
        const auto place = [&](const Slab& slab, std::size_t first_station, std::size_t stations_read, auto store) {
            // Goes through the wanted list and not the slab, so the block follows the caller's
            // order and a station listed twice is filled twice. Stations outside the current run
            // are left to another call of take.
            for (std::size_t k = 0; k < ns; ++k) {
                const std::size_t s = std::size_t(wanted[k] - 1);
                if (s < first_station || s >= first_station + stations_read) continue;
                for (std::size_t t = 0; t < times_wanted; ++t) {
                    // Where a variable lacks the time dimension its stride is 0, so a depth given
                    // by station alone is repeated for every time.
                    const std::size_t at = t * slab.stride[std::size_t(Role::time)] +
                                           (s - first_station) * slab.stride[std::size_t(Role::station)];
                    store(t, k, slab, at);
                }
            }
        };

        each_run([&](std::size_t first_station, std::size_t stations_read) {
            const Slab slab = read_slab(energy, first_time, times_wanted, first_station, stations_read);
            const std::size_t f_stride = slab.stride[std::size_t(Role::frequency)];
            const std::size_t d_stride = slab.stride[std::size_t(Role::direction)];
            place(slab, first_station, stations_read,
                  [&](std::size_t t, std::size_t k, const Slab& from, std::size_t at) {
                      // The block is ordered by time, wanted station, frequency and direction,
                      // whatever the order in the file. With 2 stations, 25 frequencies and 24
                      // directions, the second station at the second time starts at (1 * 2 + 1) *
                      // 600 = 1800.
                      double* to = &block.energy[(t * ns + k) * nf * nd];
                      for (std::size_t f = 0; f < nf; ++f) {
                          // Goes through frequency_index because f counts the frequencies kept,
                          // while the slab holds the file's whole axis.
                          const std::size_t row = at + frequency_index[f] * f_stride;
                          for (std::size_t d = 0; d < nd; ++d) {
                              // A missing value stays NaN through the factor, so gaps in the
                              // spectrum reach the caller as NaN and not as zero energy.
                              to[f * nd + d] = decode(energy, from.values[row + d * d_stride]) * energy_per_radian;
                          }
                      }
                  });
        });
        const auto per_time_and_station = [&](const std::optional<Variable>& v, std::vector<double>& into) {
            // For an absent variable the array is left as size_block made it.
            if (!v) return;
            each_run([&](std::size_t first_station, std::size_t stations_read) {
                const Slab slab = read_slab(*v, first_time, times_wanted, first_station, stations_read);
                place(slab, first_station, stations_read,
                      [&](std::size_t t, std::size_t k, const Slab& from, std::size_t at) {
                          into[t * ns + k] = at < from.values.size() ? decode(*v, from.values[at])
                                                                     : std::numeric_limits<double>::quiet_NaN();
                      });
            });
        };
        per_time_and_station(depth, block.depth);
        per_time_and_station(wind_speed, block.wind_speed);
        per_time_and_station(wind_direction, block.wind_direction);
        return std::nullopt;
    } catch (const core::RunFailure& failure) {
        // Callers of read() get a failure as a value, including those raised by fail() and check()
        // deep inside read_slab. The block may be partly filled by then and should not be used.
        return failure.failure();
    } catch (const std::bad_alloc&) {
        return core::Failure{core::FailureKind::out_of_memory, path(), 0,
                             "no room to read " + std::to_string(times_wanted) + " times of " +
                                 std::to_string(wanted.size()) + " stations from " + core::in_quotes(path())};
    }
}

}  // namespace
}  // namespace ww3_file

ReaderEntry ww3_reader() {
    // The first function recognises a file by its having a variable efth, and only queries the id
    // it is given, without closing it. The second opens the path anew under a handle of its own,
    // and its constructor may throw core::RunFailure.
    return {"WAVEWATCH III NetCDF point spectra",
            [](int id) {
                int variable = -1;
                return nc_inq_varid(id, "efth", &variable) == NC_NOERR;
            },
            [](const std::string& path, const ReadChoices& choices) -> std::unique_ptr<PointSpectra> {
                return std::make_unique<ww3_file::Ww3File>(path, choices);
            }};
}

}  // namespace stationspec::netcdf

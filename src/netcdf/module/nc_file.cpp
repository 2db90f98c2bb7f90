/*
 * Opens a NetCDF file for reading, finds its dimensions and variables under alternative names, and
 * turns stored numbers into decoded doubles with NaN where a value is missing. A reader obtains a
 * Variable from variable or required, lets places match its dimensions to the reader's own axes,
 * and then calls read with a start and count in the variable's order. The ids in a Variable or
 * Dimension mean something only for the NcFile that gave them. What fail throws carries the file's
 * path, so helpers that do not know the file return or throw bare words that a member passes on
 * through fail.
 */
#include "netcdf/module/nc_file.h"

#include <netcdf.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/quoted.h"

namespace stationspec::netcdf {

// When the open fails, the throw leaves the constructor, so the destructor does not run and no id
// is closed that was never opened.
NcFile::NcFile(const std::string& path) : path_(path) {
    const int status = nc_open(path.c_str(), NC_NOWRITE, &id_);
    if (status != NC_NOERR) {
        throw core::RunFailure(
            core::Failure{core::FailureKind::cannot_open, path, 0,
                          "cannot open the NetCDF file " + core::in_quotes(path) + ": " + nc_strerror(status)});
    }
}

NcFile::~NcFile() { nc_close(id_); }

void NcFile::fail(const std::string& what, core::FailureKind kind) const {
    throw core::RunFailure(core::Failure{kind, path_, 0, "NetCDF file " + core::in_quotes(path_) + ": " + what});
}

// An absent name only moves the search on to the next one. A dimension that exists but whose
// length cannot be read ends in fail, not in a try of the remaining names.
std::optional<NcFile::Dimension> NcFile::dimension(std::initializer_list<const char*> names) const {
    for (const char* name : names) {
        Dimension found;
        if (nc_inq_dimid(id_, name, &found.id) != NC_NOERR) continue;
        if (nc_inq_dimlen(id_, found.id, &found.length) != NC_NOERR)
            fail(std::string("cannot read the dimension ") + name);
        found.name = name;
        return found;
    }
    return std::nullopt;
}

std::optional<NcFile::Variable> NcFile::variable(std::initializer_list<const char*> names) const {
    for (const char* name : names) {
        Variable found;
        if (nc_inq_varid(id_, name, &found.id) != NC_NOERR) continue;
        found.name = name;
        int rank = 0;
        nc_type type = NC_NAT;
        // The rank is bounded before it sizes the list of dimensions. Rank 0 is accepted: a scalar
        // has an empty list.
        if (nc_inq_var(id_, found.id, nullptr, &type, &rank, nullptr, nullptr) != NC_NOERR || rank < 0 || rank > 16) {
            fail(std::string("cannot read the variable ") + name);
        }
        found.dimensions.resize(std::size_t(rank));
        if (rank > 0 && nc_inq_vardimid(id_, found.id, found.dimensions.data()) != NC_NOERR) {
            fail(std::string("cannot read the dimensions of ") + name);
        }
        // Only an attribute of exactly one number counts. Text, a list of numbers or an unreadable
        // attribute is treated as absent, so the defaults below apply.
        const auto number = [&](const char* attribute) -> std::optional<double> {
            nc_type kind = NC_NAT;
            std::size_t length = 0;
            if (nc_inq_att(id_, found.id, attribute, &kind, &length) != NC_NOERR || length != 1 || kind == NC_CHAR ||
                kind == NC_STRING) {
                return std::nullopt;
            }
            double value = 0.0;
            if (nc_get_att_double(id_, found.id, attribute, &value) != NC_NOERR) return std::nullopt;
            return value;
        };
        found.fill = number("_FillValue");
        // Types other than these four get no default fill, so without a _FillValue their stored
        // numbers are compared with missing_value alone.
        if (!found.fill) {
            // The library's own fill of the type, which it writes where nothing was written.
            if (type == NC_FLOAT) found.fill = double(NC_FILL_FLOAT);
            if (type == NC_DOUBLE) found.fill = NC_FILL_DOUBLE;
            if (type == NC_SHORT) found.fill = NC_FILL_SHORT;
            if (type == NC_INT) found.fill = NC_FILL_INT;
        }
        found.missing = number("missing_value");
        // A scale of 1 and an offset of 0 leave the numbers as stored, so read can apply them
        // without asking whether they were given.
        found.scale = number("scale_factor").value_or(1.0);
        found.offset = number("add_offset").value_or(0.0);
        return found;
    }
    return std::nullopt;
}

// The names are what is looked up; expected is only the wording of the message.
NcFile::Variable NcFile::required(std::initializer_list<const char*> names, const std::string& expected) const {
    std::optional<Variable> found = variable(names);
    if (!found) fail("no variable " + expected);
    return *found;
}

// A missing attribute and one not of type NC_CHAR both give nothing. Trailing NULs and blanks are
// cut, so that a calendar stored with padding still equals "standard" in gregorian_time_units.
std::optional<std::string> NcFile::text_attribute(const Variable& variable, const char* name) const {
    nc_type type = NC_NAT;
    std::size_t length = 0;
    if (nc_inq_att(id_, variable.id, name, &type, &length) != NC_NOERR || type != NC_CHAR) return std::nullopt;
    std::string value(length, '\0');
    if (nc_get_att_text(id_, variable.id, name, value.data()) != NC_NOERR) return std::nullopt;
    while (!value.empty() && (value.back() == '\0' || value.back() == ' ')) value.pop_back();
    return value;
}

// For a variable with dimension ids 7, 3, 5 and axes with ids 3, 5, 9, at becomes 1, 2, -1, and
// dimension 7 passes only if its length is 1. A length of 0 is returned too. The return comes at
// the first such dimension, so at may then be incomplete. The span at needs a slot for each axis.
std::optional<std::size_t> NcFile::places(const Variable& variable, std::span<const Dimension> axes,
                                          std::span<int> at) const {
    for (int& place : at) place = -1;
    for (std::size_t k = 0; k < variable.dimensions.size(); ++k) {
        bool known = false;
        for (std::size_t a = 0; a < axes.size(); ++a) {
            if (variable.dimensions[k] == axes[a].id) {
                at[a] = int(k);
                known = true;
            }
        }
        std::size_t length = 0;
        nc_inq_dimlen(id_, variable.dimensions[k], &length);
        if (!known && length != 1) return length;
    }
    return std::nullopt;
}

std::vector<double> NcFile::read(const Variable& variable, const std::vector<std::size_t>& start,
                                 const std::vector<std::size_t>& count) const {
    // The product starts at 1, so a scalar with an empty count reads one value. A count of 0 on
    // any dimension gives an empty result without a call to the library.
    std::size_t total = 1;
    for (std::size_t n : count) total *= n;
    std::vector<double> values(total);
    if (total == 0) return values;
    const int status = nc_get_vara_double(id_, variable.id, start.data(), count.data(), values.data());
    if (status != NC_NOERR)
        fail("cannot read " + variable.name + " (" + nc_strerror(status) + ")", core::FailureKind::read_error);
    for (double& value : values) {
        // Fill and missing are compared with the number as stored, before scaling. With scale 0.1
        // and missing_value -999, a stored 25 becomes 2.5 and a stored -999 becomes NaN, not
        // -99.9.
        if (!std::isfinite(value) || (variable.fill && value == *variable.fill) ||
            (variable.missing && value == *variable.missing)) {
            value = std::numeric_limits<double>::quiet_NaN();
        } else {
            value = value * variable.scale + variable.offset;
        }
    }
    return values;
}

std::vector<double> NcFile::read_all(const Variable& variable) const {
    // The start and count below have one entry, which fits only a variable of rank 1.
    if (variable.dimensions.size() != 1) fail("the variable " + variable.name + " is not one-dimensional");
    std::size_t length = 0;
    nc_inq_dimlen(id_, variable.dimensions[0], &length);
    return read(variable, {0}, {length});
}

void NcFile::refuse_length(const Dimension& dimension, std::size_t most, const char* what) const {
    if (dimension.length <= most) return;
    fail("its dimension " + dimension.name + " holds " + std::to_string(dimension.length) + " " + what +
         ", more than the " + std::to_string(most) + " a file may hold");
}

// Zero frequencies are refused even when only the stations are wanted; the upper limit is waived
// in that case by too_many_frequencies.
void NcFile::refuse_frequencies(std::size_t taken, const ReadChoices& choices) const {
    if (taken == 0) fail("none of its frequencies lies inside --frequency-range");
    if (const std::optional<core::Failure> fault = too_many_frequencies(taken, choices))
        fail(fault->message, fault->kind);
}

std::vector<StepTime> NcFile::times(const Variable& time) const {
    const std::optional<std::string> units = text_attribute(time, "units");
    if (!units) fail("the variable " + time.name + " has no units");
    TimeUnits parsed;
    try {
        parsed = gregorian_time_units(*units, text_attribute(time, "calendar"));
    } catch (const std::invalid_argument& refused) {
        fail(refused.what());
    }
    std::vector<StepTime> times;
    for (const double value : read_all(time)) {
        try {
            // The last argument grows with the size of the time: 1000 in units of 3600 seconds
            // gives 0.5 + 3600000 * 1.2e-7 = 0.932.
            const CalendarHour hour = hour_of(value, parsed, 0.5 + std::fabs(value * parsed.unit_seconds) * 1.2e-7);
            // A repeated hour is refused as well as an earlier one, so the times returned are
            // strictly increasing.
            if (!times.empty() && hour.hours_since_1970() <= times.back().hour.hours_since_1970()) {
                fail("the time " + describe(hour) + " does not follow " + describe(times.back().hour));
            }
            times.push_back({hour.stamp(), hour});
        } catch (const std::invalid_argument& refused) {
            fail(refused.what());
        }
    }
    return times;
}

void size_block(SpectraBlock& block, std::size_t first_time, std::size_t times, std::size_t stations,
                std::size_t frequencies, std::size_t directions) {
    block.first_time = first_time;
    block.time_count = times;
    block.station_count = stations;
    block.frequency_count = frequencies;
    block.direction_count = directions;
    // The values run time, station, frequency, direction, with direction fastest; readers must
    // compute their index in that order. The assign also wipes whatever an earlier use of the
    // block left.
    block.energy.assign(times * stations * frequencies * directions, 0.0);
    // NaN stands for not known. A reader overwrites only the places it has values for.
    block.depth.assign(times * stations, std::numeric_limits<double>::quiet_NaN());
    block.wind_speed = block.depth;
    block.wind_direction = block.depth;
}

// Both ends belong to the range: a frequency equal to either bound is kept.
bool outside_frequency_range(float frequency, const ReadChoices& choices) {
    return choices.frequency_range &&
           (frequency < choices.frequency_range->first || frequency > choices.frequency_range->second);
}

// The path stays empty because refuse_frequencies takes only the message and kind from here, and
// fail adds the path.
std::optional<core::Failure> too_many_frequencies(std::size_t taken, const ReadChoices& choices) {
    if (taken <= std::size_t(frequency_capacity) || choices.stations_only) return std::nullopt;
    return core::Failure{core::FailureKind::malformed_value,
                         {},
                         0,
                         std::string(choices.frequency_range ? "--frequency-range leaves " : "it has ") +
                             std::to_string(taken) + " frequencies, more than the " +
                             std::to_string(frequency_capacity) + " a model spectrum file holds; take at most " +
                             std::to_string(frequency_capacity) + " of them with --frequency-range FMIN,FMAX (in Hz)"};
}

// A time variable without a calendar attribute is taken as Gregorian.
TimeUnits gregorian_time_units(const std::string& units, const std::optional<std::string>& calendar) {
    if (calendar && *calendar != "standard" && *calendar != "gregorian" && *calendar != "proleptic_gregorian") {
        throw std::invalid_argument("the time's calendar " + core::in_quotes(*calendar) +
                                    " is not the Gregorian calendar");
    }
    return parse_time_units(units);
}

}  // namespace stationspec::netcdf

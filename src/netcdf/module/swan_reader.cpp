// The reader of SWAN's NetCDF spectra: density(time, points, frequency, direction), the
// variance density per radian (per degree where its units say so), directions in radians
// or degrees as the waves come from (the standard_name says which), with each point's
// longitude and latitude, its depth at each time and the wind as its components xwnd and
// ywnd (m/s towards the east and the north).
#include <netcdf.h>

#include <cmath>
#include <numbers>

#include "core/quoted.h"
#include "netcdf/half_plane.h"
#include "netcdf/module/nc_file.h"
#include "netcdf/module/readers.h"

namespace stationspec::netcdf {

// The file's own helpers, apart from those of the other readers built into the module.
namespace swan_file {
namespace {

// One degree in radians: dividing by it turns radians into degrees.
constexpr double degree = std::numbers::pi / 180.0;

// The values index dimensions_, place_ and the result of places, and the names in the constructor
// follow the same order. The last, axes, is the number of axes and must stay last.
enum Axis { time_axis, point_axis, frequency_axis, direction_axis, axes };

// The constructor checks the file's structure and builds the layout, reading only axes and
// per-point values; the energies are read in read, for the times and points asked. It depends on
// place_, frequency_index_ and per_radian_ as the constructor left them.
class SwanFile final : public PointSpectra {
public:
    SwanFile(const std::string& path, const ReadChoices& choices) : file_(path) {
        layout_.path = path;
        layout_.format = "SWAN NetCDF spectra";
        energy_ = file_.required({"density"}, "density (the 2-D variance density)");
        const char* names[axes] = {"time", "points", "frequency", "direction"};
        for (int a = 0; a < axes; ++a) {
            const std::optional<NcFile::Dimension> found = file_.dimension({names[a]});
            if (!found) file_.fail(std::string("no dimension ") + names[a] + " for density");
            dimensions_[a] = *found;
        }
        // The lengths are checked before the axis and point values are read, since those reads
        // take memory in proportion to them.
        file_.refuse_length(dimensions_[time_axis], most_file_times, "times");
        file_.refuse_length(dimensions_[point_axis], most_file_stations, "points");
        file_.refuse_length(dimensions_[frequency_axis], most_file_frequencies, "frequencies");
        file_.refuse_length(dimensions_[direction_axis], most_file_directions, "directions");
        place_ = places(energy_, true);
        // Any units containing "deg" count as per degree. Multiplying by 180/pi, about 57.3, makes
        // the density per radian: 0.01 per degree becomes 0.573.
        if (const std::optional<std::string> units = file_.text_attribute(energy_, "units");
            units && units->find("deg") != std::string::npos) {
            per_radian_ = 180.0 / std::numbers::pi;
        }

        const std::vector<double> frequencies = file_.read_all(file_.required({"frequency"}, "frequency"));
        for (std::size_t k = 0; k < frequencies.size(); ++k) {
            const float frequency = float(frequencies[k]);
            if (outside_frequency_range(frequency, choices)) continue;
            layout_.frequencies.push_back(frequency);
            // The place in the file is kept beside the frequency, because a range can drop some.
            // If the first three are dropped, entry 0 here holds 3.
            frequency_index_.push_back(k);
        }
        file_.refuse_frequencies(layout_.frequencies.size(), choices);
        const NcFile::Variable direction = file_.required({"direction"}, "direction");
        const std::optional<std::string> standard_name = file_.text_attribute(direction, "standard_name");
        const std::optional<std::string> units = file_.text_attribute(direction, "units");
        // Without units, or with units that do not begin with "rad", the directions are taken as
        // degrees.
        const bool radians = units && units->starts_with("rad");
        // SWAN writes the direction the waves come from; a standard_name may say otherwise.
        Directions convention = Directions::from;
        // Later sources override earlier ones: the file layout's convention, then a standard_name,
        // then the direction option. The basis records which one decided.
        layout_.directions_basis = DirectionsBasis::layout;
        if (standard_name && standard_name->find("_to_") != std::string::npos) convention = Directions::to;
        if (standard_name) layout_.directions_basis = DirectionsBasis::standard_name;
        if (choices.directions) {
            convention = *choices.directions;
            layout_.directions_basis = DirectionsBasis::option;
        }
        layout_.directions = convention;
        const std::vector<double> stored_directions = file_.read_all(direction);
        for (const double value : stored_directions) {
            // Directions are kept in degrees and as coming from. A stored pi/2 becomes 90, and if
            // the file means going to, 270.
            const double angle = radians ? value / degree : value;
            layout_.directions_from.push_back(convention == Directions::to ? angle + 180.0 : angle);
        }
        if (const std::optional<core::Failure> fault =
                direction_axis_fault(layout_.directions_from, stored_directions)) {
            file_.fail(fault->message, fault->kind);
        }
        // A file with no steps need not have a time variable; its list of times stays empty.
        if (dimensions_[time_axis].length > 0) layout_.times = file_.times(file_.required({"time"}, "time"));

        const std::size_t np = dimensions_[point_axis].length;
        // Gives one value per point, NaN throughout if no name is found. Where the variable also
        // varies in time, the start of 0 and count of 1 take the first step.
        const auto per_point = [&](std::initializer_list<const char*> names_of) {
            std::vector<double> values(np, std::numeric_limits<double>::quiet_NaN());
            if (const std::optional<NcFile::Variable> found = file_.variable(names_of)) {
                const std::vector<int> at = places(*found, false);
                std::vector<std::size_t> start(found->dimensions.size(), 0);
                std::vector<std::size_t> count(found->dimensions.size(), 1);
                if (at[point_axis] < 0) file_.fail("the variable " + found->name + " is not given by points");
                count[std::size_t(at[point_axis])] = np;
                // With no steps there is no first step to read, so the values stay NaN.
                if (at[time_axis] >= 0 && layout_.times.empty()) return values;
                values = file_.read(*found, start, count);
            }
            return values;
        };
        const std::vector<double> longitudes = per_point({"longitude", "lon"});
        const std::vector<double> latitudes = per_point({"latitude", "lat"});
        const std::vector<double> depths = per_point({"depth"});
        for (std::size_t p = 0; p < np; ++p) {
            Station station;
            // Stations are numbered from 1, and read takes the same numbers in wanted.
            station.index = int(p + 1);
            station.longitude = longitudes[p];
            station.latitude = latitudes[p];
            // For a depth that varies in time this is the first step's; read fills the block with
            // the depth of each step.
            station.depth = float(depths[p]);
            layout_.stations.push_back(station);
        }
        depth_ = file_.variable({"depth"});
        east_wind_ = file_.variable({"xwnd"});
        north_wind_ = file_.variable({"ywnd"});
        // A speed and direction need both components, so one alone does not count as wind.
        layout_.has_wind = east_wind_ && north_wind_;
    }

    const SpectraLayout& layout() const override { return layout_; }

    std::optional<core::Failure> read(std::size_t first_time, std::size_t time_count, std::span<const int> wanted,
                                      SpectraBlock& block) override {
        try {
            const std::size_t nf = layout_.frequencies.size();
            const std::size_t nd = layout_.directions_from.size();
            const std::size_t np = dimensions_[point_axis].length;
            size_block(block, first_time, time_count, wanted.size(), nf, nd);
            for (std::size_t t = 0; t < time_count; ++t) {
                for (std::size_t s = 0; s < wanted.size(); ++s) {
                    // Checked before the subtraction below: a 0 would otherwise wrap to a huge
                    // unsigned index.
                    if (wanted[s] < 1 || std::size_t(wanted[s]) > np) {
                        file_.fail("no point " + std::to_string(wanted[s]) + " among its " + std::to_string(np));
                    }
                    const std::size_t p = std::size_t(wanted[s] - 1);
                    // The place of this time and station in the block: with 2 stations wanted, the
                    // second time and first station give 1 * 2 + 0 = 2.
                    const std::size_t at = t * wanted.size() + s;
                    // One time and one point are read per call, with the full frequency and
                    // direction axes. Start and count are set through place_, so the file may
                    // store its dimensions in any order.
                    std::vector<std::size_t> start(energy_.dimensions.size(), 0);
                    std::vector<std::size_t> count(energy_.dimensions.size(), 1);
                    start[std::size_t(place_[time_axis])] = first_time + t;
                    start[std::size_t(place_[point_axis])] = p;
                    count[std::size_t(place_[frequency_axis])] = dimensions_[frequency_axis].length;
                    count[std::size_t(place_[direction_axis])] = dimensions_[direction_axis].length;
                    const std::vector<double> values = file_.read(energy_, start, count);
                    // Frequency before direction in the values, or after.
                    const bool frequency_first = place_[frequency_axis] < place_[direction_axis];
                    // The strides below come from the file's own axis lengths, not from nf, which
                    // counts only the frequencies kept.
                    const std::size_t file_nd = dimensions_[direction_axis].length;
                    const std::size_t file_nf = dimensions_[frequency_axis].length;
                    for (std::size_t f = 0; f < nf; ++f) {
                        const std::size_t i = frequency_index_[f];
                        for (std::size_t d = 0; d < nd; ++d) {
                            // With 36 directions and 25 frequencies in the file, frequency 2 and
                            // direction 5 stand at 2 * 36 + 5 = 77 when frequency comes first, and
                            // at 5 * 25 + 2 = 127 when direction does.
                            const double value = values[frequency_first ? i * file_nd + d : d * file_nf + i];
                            block.energy[at * nf * nd + f * nd + d] = value * per_radian_;
                        }
                    }
                    block.depth[at] = one_value(depth_, first_time + t, p);
                    const double east = one_value(east_wind_, first_time + t, p);
                    const double north = one_value(north_wind_, first_time + t, p);
                    // If either component is missing, speed and direction keep the NaN that
                    // size_block gave them.
                    if (!std::isnan(east) && !std::isnan(north)) {
                        block.wind_speed[at] = std::hypot(east, north);
                        // The direction the wind comes from, clockwise from north.
                        double from = std::atan2(-east, -north) / degree;
                        // atan2 gives -180 to 180. A wind of 5 m/s towards the east yields -90,
                        // which becomes 270: it comes from the west.
                        if (from < 0.0) from += 360.0;
                        block.wind_direction[at] = from;
                    }
                }
            }
        } catch (const core::RunFailure& failure) {
            // What file_.fail and the reads throw becomes the returned failure. The block may
            // already be partly filled by then.
            return failure.failure();
        }
        return std::nullopt;
    }

private:
    // Each axis's place among the variable's dimensions (-1 where it has none); other
    // dimensions must hold one value.
    std::vector<int> places(const NcFile::Variable& variable, bool all_required) const {
        std::vector<int> at(axes, -1);
        // A dimension that is none of the four axes passes only with length 1, where index 0 is
        // the only choice.
        if (const std::optional<std::size_t> length = file_.places(variable, dimensions_, at)) {
            file_.fail("the variable " + variable.name + " has a dimension of " + std::to_string(*length) +
                       " values of unknown meaning");
        }
        // Density must have all four axes, since read uses their places as indices without a
        // further check. Depth or wind may lack one.
        if (all_required) {
            for (int a = 0; a < axes; ++a) {
                if (at[std::size_t(a)] < 0) {
                    file_.fail("density is not given by time, points, frequency and direction");
                }
            }
        }
        return at;
    }

    // An axis the variable lacks is simply not indexed, so a depth without time gives the same
    // value at each step. An absent variable gives NaN.
    double one_value(const std::optional<NcFile::Variable>& variable, std::size_t t, std::size_t p) const {
        if (!variable) return std::numeric_limits<double>::quiet_NaN();
        const std::vector<int> at = places(*variable, false);
        std::vector<std::size_t> start(variable->dimensions.size(), 0);
        const std::vector<std::size_t> count(variable->dimensions.size(), 1);
        if (at[time_axis] >= 0) start[std::size_t(at[time_axis])] = t;
        if (at[point_axis] >= 0) start[std::size_t(at[point_axis])] = p;
        // The counts are all 1, or empty for a scalar, so read returns exactly one value and front
        // is valid.
        return file_.read(*variable, start, count).front();
    }

    // A complete member before the constructor's body runs, so a failure thrown there still closes
    // the file through its destructor.
    NcFile file_;
    SpectraLayout layout_;
    NcFile::Variable energy_;
    NcFile::Dimension dimensions_[axes];
    std::vector<int> place_;
    double per_radian_ = 1.0;
    std::vector<std::size_t> frequency_index_;
    std::optional<NcFile::Variable> depth_;
    std::optional<NcFile::Variable> east_wind_;
    std::optional<NcFile::Variable> north_wind_;
};

// Looks only at names and leaves the id open, as the module closes it after asking. The variable
// and the dimension must both be there.
bool takes_swan(int id) {
    int variable = -1;
    int dimension = -1;
    return nc_inq_varid(id, "density", &variable) == NC_NOERR && nc_inq_dimid(id, "points", &dimension) == NC_NOERR;
}

// Opens the file anew by its path; the id that takes_swan saw is not reused.
std::unique_ptr<PointSpectra> open_swan(const std::string& path, const ReadChoices& choices) {
    return std::make_unique<SwanFile>(path, choices);
}

}  // namespace
}  // namespace swan_file

ReaderEntry swan_reader() { return {"SWAN NetCDF spectra", swan_file::takes_swan, swan_file::open_swan}; }

}  // namespace stationspec::netcdf

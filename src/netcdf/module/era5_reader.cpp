// The reader of ERA5's 2-D wave spectra, as the Copernicus data store delivers them:
// d2fd(time, latitude, longitude, frequency, direction), the log10 of the energy density
// per radian, on a latitude/longitude grid whose sea cells are the stations.
//
// The frequencies and directions are bin numbers: frequency k is 0.03453 Hz x 1.1^(k - 1),
// direction d the centre of the 15-degree bin (d - 1/2) x 15 degrees, the direction the
// waves go to. A missing value is land or no energy: a cell missing at every time is land
// and no station, elsewhere it is read as no energy.
#include <netcdf.h>

#include <cmath>
#include <numbers>

#include "core/quoted.h"
#include "netcdf/half_plane.h"
#include "netcdf/module/nc_file.h"
#include "netcdf/module/readers.h"

namespace stationspec::netcdf {

// The file's own helpers, apart from those of the other readers built into the module.
namespace era5_file {
namespace {

// Serves a d2fd grid as point spectra, with one station for each cell that has a value at some
// time. The constructor checks the file's shape, turns bin numbers into frequencies and
// directions, and scans the field for sea cells, filling the layout and two index lists. read uses
// those lists to get from a station number and a kept frequency back to places in the file, then
// raises ten to the stored logarithm. Both take their data through read_field, which copes with
// d2fd's dimensions in whatever order they stand.
constexpr double first_frequency = 0.03453;
constexpr double frequency_ratio = 1.1;
constexpr double direction_bin = 15.0;

// The order fixes the place of each axis in the arrays indexed by it: found, expected,
// dimensions_, place_, starts, counts and stride. The last enumerator is their number, so a new
// axis goes before it and into each of those lists.
enum Axis { time_axis, latitude_axis, longitude_axis, frequency_axis, direction_axis, axes };

// Trouble in the constructor is thrown, while read returns it as a value.
class Era5File final : public PointSpectra {
public:
    Era5File(const std::string& path, const ReadChoices& choices) : file_(path) {
        layout_.path = path;
        layout_.format = "ERA5 2-D wave spectra";
        energy_ = file_.required({"d2fd"}, "d2fd (the log10 of the 2-D spectrum)");
        const std::optional<NcFile::Dimension> found[axes] = {
            file_.dimension({"valid_time", "time"}), file_.dimension({"latitude"}), file_.dimension({"longitude"}),
            file_.dimension({"frequencyNumber", "frequency"}), file_.dimension({"directionNumber", "direction"})};
        const char* expected[axes] = {"valid_time or time", "latitude", "longitude", "frequencyNumber or frequency",
                                      "directionNumber or direction"};
        for (int a = 0; a < axes; ++a) {
            if (!found[a]) file_.fail(std::string("no dimension ") + expected[a] + " for d2fd");
            dimensions_[a] = *found[a];
        }
        file_.refuse_length(dimensions_[time_axis], most_file_times, "times");
        file_.refuse_length(dimensions_[latitude_axis], 100000, "latitudes");
        file_.refuse_length(dimensions_[longitude_axis], 100000, "longitudes");
        file_.refuse_length(dimensions_[frequency_axis], most_file_frequencies, "frequencies");
        file_.refuse_length(dimensions_[direction_axis], most_file_directions, "directions");
        // The limits of 100000 above keep this product to at most 10^10, which a 64-bit size_t
        // holds.
        if (dimensions_[latitude_axis].length * dimensions_[longitude_axis].length > most_file_stations) {
            file_.fail("its grid of " + std::to_string(dimensions_[latitude_axis].length) + " by " +
                       std::to_string(dimensions_[longitude_axis].length) + " cells holds more than the " +
                       std::to_string(most_file_stations) + " stations a file may hold");
        }
        // d2fd's own order, each dimension's place; any other dimension has one value.
        if (const std::optional<std::size_t> length = file_.places(energy_, dimensions_, place_)) {
            file_.fail("d2fd has a dimension of " + std::to_string(*length) +
                       " values besides time, latitude, longitude, frequency and direction");
        }
        for (int a = 0; a < axes; ++a) {
            // A dimension can be in the file without being one of d2fd's, which leaves its place
            // negative. It must be refused here, because read_field uses the places as unsigned
            // indices.
            if (place_[a] < 0) {
                file_.fail(std::string("d2fd is not given by ") + expected[a] +
                           " (expected d2fd(time, latitude, longitude, frequency, direction))");
            }
        }

        // The bins by their numbers, as the file numbers them (1, 2, ... without them).
        const auto numbers = [&](Axis axis) {
            std::vector<double> values;
            if (const std::optional<NcFile::Variable> coordinate = file_.variable({dimensions_[axis].name.c_str()})) {
                values = file_.read_all(*coordinate);
            } else {
                for (std::size_t k = 1; k <= dimensions_[axis].length; ++k) values.push_back(double(k));
            }
            return values;
        };
        const std::vector<double> frequency_numbers = numbers(frequency_axis);
        for (std::size_t k = 0; k < frequency_numbers.size(); ++k) {
            const double number = frequency_numbers[k];
            // Written as a negated comparison so that a NaN is refused too; the second test
            // refuses fractions such as 1.5.
            if (!(number >= 1.0) || number != std::floor(number)) {
                file_.fail("frequency number " + std::to_string(number) + " is not a bin number 1, 2, ...");
            }
            // Number 1 gives 0.03453 Hz and number 3 gives 0.03453 x 1.21, about 0.04178 Hz.
            const float frequency = float(first_frequency * std::pow(frequency_ratio, number - 1.0));
            if (outside_frequency_range(frequency, choices)) continue;
            layout_.frequencies.push_back(frequency);
            // Remembers the file's place of each kept frequency: if the choices drop the first two
            // bins, entry 0 is 2. It must grow in step with layout_.frequencies.
            frequency_index_.push_back(k);
        }
        file_.refuse_frequencies(layout_.frequencies.size(), choices);
        // The file's convention is the direction the waves go to unless the caller's choice
        // overrides it, and the basis records which of the two decided.
        layout_.directions = choices.directions.value_or(Directions::to);
        layout_.directions_basis = choices.directions ? DirectionsBasis::option : DirectionsBasis::layout;
        for (const double number : numbers(direction_axis)) {
            if (!(number >= 1.0) || number != std::floor(number)) {
                file_.fail("direction number " + std::to_string(number) + " is not a bin number 1, 2, ...");
            }
            const double centre = (number - 0.5) * direction_bin;
            // Bin 1 has its centre at 7.5 and bin 24 at 352.5. Turned to the direction the waves
            // come from they are 187.5 and 532.5; nothing is brought back below 360 here.
            layout_.directions_from.push_back(layout_.directions == Directions::to ? centre + 180.0 : centre);
        }

        const std::vector<double> direction_numbers = numbers(direction_axis);
        // Checked on the finished angles, before a conversion to half-plane columns is built on
        // them.
        if (const std::optional<core::Failure> fault =
                direction_axis_fault(layout_.directions_from, direction_numbers)) {
            file_.fail("its direction numbers make no grid: " + fault->message, fault->kind);
        }

        const std::vector<double> latitudes = file_.read_all(file_.required({"latitude"}, "latitude"));
        const std::vector<double> longitudes = file_.read_all(file_.required({"longitude"}, "longitude"));
        // The scan below takes its cell counts from these lists, so a list of another length would
        // ask for cells outside the grid or give stations the wrong position.
        if (latitudes.size() != dimensions_[latitude_axis].length ||
            longitudes.size() != dimensions_[longitude_axis].length) {
            file_.fail("latitude and longitude are not the coordinates of their dimensions");
        }
        // A file without times is accepted: its time variable is not read, the scan below does not
        // run, and it ends with no stations.
        if (dimensions_[time_axis].length > 0) {
            layout_.times =
                file_.times(file_.required({dimensions_[time_axis].name.c_str()}, dimensions_[time_axis].name));
        }

        // The sea cells: those with a value at some time.
        const std::size_t nlat = latitudes.size();
        const std::size_t nlon = longitudes.size();
        std::vector<char> sea(nlat * nlon, 0);
        for (std::size_t t = 0; t < layout_.times.size(); ++t) {
            // Reads the whole grid one time at a time, so memory holds a single time's field,
            // while the work of opening grows with the number of times.
            const Field field = read_field(t, 0, nlat, 0, nlon);
            for (std::size_t i = 0; i < nlat; ++i) {
                for (std::size_t j = 0; j < nlon; ++j) {
                    if (sea[i * nlon + j]) continue;
                    // Looks through all of the file's frequencies, including those the choices
                    // dropped, so a station's number does not depend on the frequency range asked
                    // for. The search of a cell ends at its first value.
                    for (std::size_t f = 0; f < field.nf && !sea[i * nlon + j]; ++f) {
                        for (std::size_t d = 0; d < field.nd; ++d) {
                            if (!std::isnan(field.at(0, i, j, f, d))) {
                                sea[i * nlon + j] = 1;
                                break;
                            }
                        }
                    }
                }
            }
        }
        for (std::size_t i = 0; i < nlat; ++i) {
            for (std::size_t j = 0; j < nlon; ++j) {
                if (!sea[i * nlon + j]) continue;
                Station station;
                // Numbers the cells from 1, along the longitudes of one latitude and then on to
                // the next. Station n is cells_[n - 1], so the two lists must grow together.
                station.index = int(cells_.size() + 1);
                station.longitude = longitudes[j];
                station.latitude = latitudes[i];
                station.depth = std::numeric_limits<float>::quiet_NaN();
                layout_.stations.push_back(station);
                cells_.push_back({i, j});
            }
        }
        // Without times no cell could have been marked, so the lack of stations is a fault only
        // when there are times.
        if (layout_.stations.empty() && !layout_.times.empty()) {
            file_.fail("d2fd is missing at every cell and time: the grid holds no sea");
        }
        layout_.has_wind = false;
    }

    const SpectraLayout& layout() const override { return layout_; }

    // wanted holds station numbers counted from 1. A failure thrown on the way is caught and
    // returned, and the block may then be partly filled.
    std::optional<core::Failure> read(std::size_t first_time, std::size_t time_count, std::span<const int> wanted,
                                      SpectraBlock& block) override {
        try {
            const std::size_t nf = layout_.frequencies.size();
            const std::size_t nd = layout_.directions_from.size();
            size_block(block, first_time, time_count, wanted.size(), nf, nd);
            for (std::size_t t = 0; t < time_count; ++t) {
                for (std::size_t s = 0; s < wanted.size(); ++s) {
                    // Numbers below 1 are refused before the cast, which would turn a negative one
                    // into a huge unsigned value.
                    if (wanted[s] < 1 || std::size_t(wanted[s]) > cells_.size()) {
                        file_.fail("no sea cell " + std::to_string(wanted[s]) + " among its " +
                                   std::to_string(cells_.size()));
                    }
                    const auto [i, j] = cells_[std::size_t(wanted[s] - 1)];
                    // Fetches a single cell at a single time, which is why the first three indices
                    // given to at are 0 below.
                    const Field field = read_field(first_time + t, i, 1, j, 1);
                    // Spectra lie station by station within each time: with 2 stations wanted, t =
                    // 1 and s = 1 start 3 whole spectra in.
                    double* energy = block.energy.data() + (t * wanted.size() + s) * nf * nd;
                    for (std::size_t f = 0; f < nf; ++f) {
                        for (std::size_t d = 0; d < nd; ++d) {
                            // The field holds all of the file's frequencies, so f goes through
                            // frequency_index_. A stored -2 becomes 0.01 and a stored 0 becomes 1,
                            // so a missing value has to be set to zero energy explicitly.
                            const double logarithm = field.at(0, 0, 0, frequency_index_[f], d);
                            // Missing at a sea cell: no energy there.
                            energy[f * nd + d] = std::isnan(logarithm) ? 0.0 : std::pow(10.0, logarithm);
                        }
                    }
                }
            }
        } catch (const core::RunFailure& failure) {
            return failure.failure();
        }
        return std::nullopt;
    }

private:
    // d2fd at one time over a block of cells, every frequency and direction of the file.
    struct Field {
        std::vector<double> values;
        // How far to move in values for one step along each axis, so that callers need not know
        // the order of d2fd's dimensions.
        std::size_t stride[axes] = {};
        std::size_t nf = 0;
        std::size_t nd = 0;
        // Indices count from the start of the block that was read, not of the file; t is 0 since a
        // field holds one time.
        double at(std::size_t t, std::size_t i, std::size_t j, std::size_t f, std::size_t d) const {
            return values[t * stride[time_axis] + i * stride[latitude_axis] + j * stride[longitude_axis] +
                          f * stride[frequency_axis] + d * stride[direction_axis]];
        }
    };

    // Lays the request out in d2fd's own order through place_, reads it in one go, and works out
    // the strides that undo that order.
    Field read_field(std::size_t t, std::size_t first_latitude, std::size_t latitudes, std::size_t first_longitude,
                     std::size_t longitudes) const {
        const std::size_t rank = energy_.dimensions.size();
        std::vector<std::size_t> start(rank, 0);
        // A dimension that is none of the five axes keeps start 0 and count 1, which reads its one
        // value.
        std::vector<std::size_t> count(rank, 1);
        const std::size_t starts[axes] = {t, first_latitude, first_longitude, 0, 0};
        const std::size_t counts[axes] = {1, latitudes, longitudes, dimensions_[frequency_axis].length,
                                          dimensions_[direction_axis].length};
        for (int a = 0; a < axes; ++a) {
            start[std::size_t(place_[a])] = starts[a];
            count[std::size_t(place_[a])] = counts[a];
        }
        Field field;
        field.values = file_.read(energy_, start, count);
        std::size_t step = 1;
        // NetCDF returns the last dimension varying fastest, so strides build up from the last
        // place to the first. Counts 1, 2, 3, 30, 24 in the usual order give direction 1,
        // frequency 24, longitude 720, latitude 2160 and time 4320.
        for (std::size_t k = rank; k-- > 0;) {
            for (int a = 0; a < axes; ++a) {
                if (std::size_t(place_[a]) == k) field.stride[a] = step;
            }
            step *= count[k];
        }
        field.nf = dimensions_[frequency_axis].length;
        field.nd = dimensions_[direction_axis].length;
        return field;
    }

    NcFile file_;
    SpectraLayout layout_;
    NcFile::Variable energy_;
    NcFile::Dimension dimensions_[axes];
    // Each axis's position among d2fd's dimensions, none negative once the constructor is done.
    int place_[axes] = {};
    std::vector<std::size_t> frequency_index_;
    std::vector<std::pair<std::size_t, std::size_t>> cells_;  // (latitude, longitude) of each station
};

// Goes by the variable's name alone, on a file already open; a d2fd of another shape is taken here
// and refused by the constructor with its reason.
bool takes_era5(int id) {
    int variable = -1;
    return nc_inq_varid(id, "d2fd", &variable) == NC_NOERR;
}

std::unique_ptr<PointSpectra> open_era5(const std::string& path, const ReadChoices& choices) {
    return std::make_unique<Era5File>(path, choices);
}

}  // namespace
}  // namespace era5_file

ReaderEntry era5_reader() { return {"ERA5 2-D wave spectra", era5_file::takes_era5, era5_file::open_era5}; }

}  // namespace stationspec::netcdf

#pragma once
// A point-spectra file read whole into memory, as the text readers read theirs: what every
// reader fills and the interface serves from.
#include <string>
#include <vector>

#include "formats/point_spectra.h"

namespace stationspec::formats {

class PointFile : public PointSpectra {
public:
    PointFile(std::string path, std::string format, Positions positions = Positions::degrees)
        : path_(std::move(path)), format_(std::move(format)), positions_(positions) {}

    const std::string& path() const override { return path_; }
    std::string_view format() const override { return format_; }
    Positions positions() const override { return positions_; }
    const std::vector<netcdf::Station>& stations() const override { return stations_; }
    const std::vector<netcdf::StepTime>& times() const override { return times_; }
    const std::vector<float>& frequencies() const override { return frequencies_; }
    const std::vector<double>& directions_from() const override { return directions_from_; }
    const std::optional<core::Failure>& fault() const override { return fault_; }
    bool directions_going_to() const override { return going_to_; }

    PointSpectrum spectrum(std::size_t t, int index) const override {
        const Step& step = steps_.at(t);
        const std::size_t s = std::size_t(index - 1);
        const std::size_t cells = frequencies_.size() * directions_from_.size();
        PointSpectrum spectrum;
        spectrum.energy.assign(step.energy.begin() + std::ptrdiff_t(s * cells),
                               step.energy.begin() + std::ptrdiff_t((s + 1) * cells));
        spectrum.depth = step.points.at(s).depth;
        spectrum.wind_speed = step.points[s].wind_speed;
        spectrum.wind_from = step.points[s].wind_from;
        spectrum.fills = step.points[s].fills;
        return spectrum;
    }

protected:
    struct PointValues {
        double depth = no_value;
        double wind_speed = no_value;
        double wind_from = no_value;
        std::int64_t fills = 0;
    };
    // One time: per point its values, and all points' energies, point after point, each on
    // the file's grid as PointSpectrum::energy holds it. Stored as floats, as NetCDF files
    // store theirs: the text gives at most seven digits, and a year of a hindcast's steps
    // is held in half the memory.
    struct Step {
        std::vector<PointValues> points;
        std::vector<float> energy;
    };

    std::string path_;
    std::string format_;
    Positions positions_;
    std::vector<netcdf::Station> stations_;
    std::vector<netcdf::StepTime> times_;
    std::vector<float> frequencies_;
    std::vector<double> directions_from_;
    bool going_to_ = true;
    std::vector<Step> steps_;
    std::optional<core::Failure> fault_;
};

}  // namespace stationspec::formats

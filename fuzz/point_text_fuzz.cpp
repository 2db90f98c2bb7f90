// The point-spectra text readers (WAVEWATCH III's and SWAN's) over any bytes, through a
// file in memory that the readers open by name as a run opens a file.
//
// A file a reader cannot take must end in its own failure, naming the file, before it takes
// memory for what its header declares; a file it takes must give points, times and a step
// of each of its first points, laid into the half plane as a run lays it, with finite
// columns and a share kept between 0 and 1. Its list of points must be made as well.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/failure.h"
#include "formats/point_spectra.h"
#include "formats/point_steps.h"
#include "fuzz_support.h"

namespace {

using namespace stationspec;

constexpr std::size_t most_steps = 8;
constexpr std::size_t most_points = 4;

void read_steps(const formats::PointSpectra& file) {
    std::vector<formats::Blend> blends;
    std::vector<input::GridPoint> records;
    for (const netcdf::Station& station : file.stations()) {
        if (blends.size() >= most_points) break;
        blends.push_back(formats::one_point(station.index));
        records.push_back({station.index, 1});
    }
    // The first two points blended too, where there are two.
    if (blends.size() >= 2) {
        blends.push_back({{blends[0].indices[0], blends[1].indices[0]}, {0.25, 0.75}, {1.0, 2.0}});
        records.push_back({blends[0].indices[0], 2});
    }
    const std::size_t steps = std::min(file.times().size(), most_steps);
    for (std::size_t t = 0; t < steps; ++t) {
        const netcdf::StepScan step = formats::compose_step(file, t, blends, records, float(37 * t % 361));
        fuzz::check(step.scan.stations.size() == blends.size(), "a station of the step is missing");
        for (std::size_t s = 0; s < blends.size(); ++s) {
            const double share = step.kept_share[s];
            fuzz::check(std::isfinite(share) && share >= -1e-6 && share <= 1.0 + 1e-6, "a share kept beyond 0 to 1");
            for (const float value : step.scan.stations[s].overlay.values) {
                fuzz::check(!std::isnan(value), "a column value that is not a number");
            }
        }
    }
    (void)formats::point_list_text(file);
}

}  // namespace

STATIONSPEC_FUZZ_TARGET(point_text) {
    static const fuzz::MemoryFile file("points.spec");
    const std::string path = file.hold(data, size);
    const formats::Format format = formats::recognise(path);
    if (format != formats::Format::ww3_text && format != formats::Format::swan_text) return 0;
    try {
        const std::unique_ptr<formats::PointSpectra> points = formats::open_text_points(path, format);
        read_steps(*points);
        if (points->fault()) {
            fuzz::check(points->fault()->message.find(path) != std::string::npos, "a fault that names no file");
        }
    } catch (const core::RunFailure& failure) {
        fuzz::check(std::string(failure.what()).find(path) != std::string::npos, "a failure that names no file");
    }
    return 0;
}

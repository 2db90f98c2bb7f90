/*
 * Settles which of a source's points serves a station, asked for by position or by site. Either
 * way yields a 1-based index, from which the key, the station and its depth follow; a blend of
 * several points then gets a key of its own and is handed to the source.
 */
#include <string>

#include "core/failure.h"
#include "core/quoted.h"
#include "formats/point_source.h"

namespace stationspec::formats {

PointChosen choose_point(PointSource& source, const PointAsked& asked, std::int32_t& blend_keys) {
    const std::vector<netcdf::Station>& stations = source.stations();
    const std::string& path = source.first_path();
    PointChosen chosen;
    std::optional<Blend> blend;
    if (asked.near) {
        if (source.positions() == Positions::metres) {
            core::fail(core::FailureKind::refused_value,
                       core::in_quotes(path) + " places its points by x and y in metres " +
                           "(LOCATIONS): --near and near= take a longitude and latitude; choose the point " +
                           "by its index with --site or site=");
        }
        const auto [longitude, latitude] = *asked.near;
        if (asked.interpolate) {
            if (!source.takes_blends()) {
                core::fail(core::FailureKind::refused_value,
                           "--interpolate idw does not take " + std::string(source.format()) + " (" +
                               core::in_quotes(path) + "); use --interpolate nearest");
            }
            blend = nearest_blend(stations, longitude, latitude, 4, path);
            chosen.key.ni = blend->indices.front();
            chosen.distance_km = blend->distances_km.front();
        } else {
            const netcdf::NearestStation nearest = netcdf::station_near(stations, longitude, latitude, path);
            chosen.key.ni = nearest.index;
            chosen.distance_km = nearest.distance_km;
        }
    } else {
        chosen.key.ni = netcdf::station_by_site(stations, asked.site, path);
    }
    chosen.key.nj = 1;
    // The pointer, like those in the blend's parts, leads into the source's own stations, so the
    // source must outlive the result.
    chosen.found = &stations[std::size_t(chosen.key.ni - 1)];
    chosen.depth = chosen.found->depth;
    if (blend && blend->indices.size() > 1) {
        // Plain points have nj 1, so a count of 0 gives the first blend nj 2; a blend of one point
        // stays plain and uses up no number.
        chosen.key.nj = 2 + blend_keys++;
        double mean = 0.0;
        for (std::size_t n = 0; n < blend->indices.size(); ++n) {
            const netcdf::Station& point = stations[std::size_t(blend->indices[n] - 1)];
            chosen.blend.push_back({&point, blend->weights[n], blend->distances_km[n]});
            // Weights 0.75 and 0.25 at depths 20 and 40 give 25; nothing divides by the weights'
            // total, so they must add up to 1.
            mean += blend->weights[n] * double(point.depth);
        }
        chosen.depth = float(mean);
        source.add_blend(chosen.key, std::move(*blend));
    }
    return chosen;
}

}  // namespace stationspec::formats

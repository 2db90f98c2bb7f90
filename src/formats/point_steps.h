#pragma once
// Point spectra turned into the steps the stations take: each station is one point of the
// file, or the inverse-distance weighted mean of several, taken on the file's own grid and
// then laid into the model's half plane at the azimuth, as the NetCDF point spectra are.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/point_spectra.h"
#include "input/file_scan.h"
#include "netcdf/legacy_dump.h"

namespace stationspec::formats {

// A station as the points it is made of: their 1-based indices and weights (summing to 1).
struct Blend {
    std::vector<int> indices;
    std::vector<double> weights;
    std::vector<double> distances_km;  // of each point from the position asked for; empty when none
};

inline Blend one_point(int index) { return {{index}, {1.0}, {}}; }

// The spectrum of the blend at time t: the weighted mean of its points' energies cell by
// cell, their depths likewise, their winds as vectors. Without a depth (or wind) at one of
// its points the blend has none.
PointSpectrum blend_spectrum(const PointSpectra& file, std::size_t t, const Blend& blend);

// The weighted mean of the points' spectra as blend_spectrum takes it (weights[n] for
// points[n], all on one grid).
PointSpectrum mean_spectrum(std::span<const PointSpectrum> points, std::span<const double> weights);

// Time t of the stations (records[k] gives station k's record its ni and nj): the header
// nf by 35 at the azimuth's reference angle, each station's record and columns, as
// netcdf::SpectrumSeries::scan_step gives them.
netcdf::StepScan compose_step(const PointSpectra& file, std::size_t t, std::span<const Blend> stations,
                              std::span<const input::GridPoint> records, float azimuth);

// The points nearest the position (longitude, latitude) with their inverse-distance
// weights (1 / d^2 along the great circle, as station_near measures it): the `count`
// nearest, or all where there are fewer; a point at distance 0 alone. Throws a failure
// naming the file when no point has a position.
Blend nearest_blend(std::span<const netcdf::Station> stations, double longitude, double latitude, std::size_t count,
                    const std::string& path);

// Throws core::RunFailure when the later file's frequencies, directions or points differ
// from the first's, naming both files and what differs.
void require_same_grid(const PointSpectra& first, const PointSpectra& later);

// Throws core::RunFailure when the file has more frequencies than a model spectrum file holds.
void require_model_frequencies(const PointSpectra& file);

// One line a point, tab-separated, under a header line: index, name, longitude, latitude, depth.
std::string point_list_text(const PointSpectra& file);

// Every time step of the files, in order, written into the folder as the text time-step
// files (netcdf::legacy_step_text), every point one record, put in place once all are
// written (netcdf::DumpFiles). A file's fault is thrown with nothing put in place, so that an
// earlier dump stays whole; refuse as for netcdf::DumpFiles.
netcdf::DumpSummary dump_points(const std::string& folder, std::span<const std::unique_ptr<PointSpectra>> files,
                                float azimuth, netcdf::DumpFiles::Refusal refuse = {});

}  // namespace stationspec::formats

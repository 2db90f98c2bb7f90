#pragma once
// SWAN's spectral text file (its manual's layout), two-dimensional:
//
//   SWAN   1                       the header line, and the version
//   $ ...                          comments, anywhere between the blocks
//   TIME / 1                       time-dependent, dates as yyyymmdd.hhmmss
//   LONLAT or LOCATIONS / n / n lines of longitude latitude (or x y in metres)
//   AFREQ or RFREQ / nf / nf frequencies in Hz
//   NDIR or CDIR / nd / nd directions in degrees: nautical (coming from, clockwise from
//                                   north) or Cartesian (going to, counter-clockwise from east)
//   QUANT / 1 / VaDens (m2/Hz/degr) or EnDens (J/m2/Hz/degr) / unit / exception value
// then for each time its date line and for each location one block: FACTOR, the factor,
// nf lines of nd whole numbers (energy = number x factor); or ZERO (no energy) or NODATA
// (no spectrum there, read as no energy and counted as missing). On a keyword line the
// words after the first are a comment.
//
// Energy is per degree in the file and per radian here; an energy density is divided by
// rho g (rho = 1025 kg/m3, g = 9.81 m/s2) to give the variance density.
#include <memory>
#include <string>
#include <string_view>

#include "formats/point_spectra.h"

namespace stationspec::formats {

inline constexpr double sea_water_density = 1025.0;  // kg/m3
inline constexpr double gravity = 9.81;              // m/s2

bool looks_like_swan_text(std::string_view start);

std::unique_ptr<PointSpectra> open_swan_text(const std::string& path);

}  // namespace stationspec::formats

#pragma once
// WAVEWATCH III point spectra as its post-processor writes them in text:
//
//   'WAVEWATCH III SPECTRA'   nf   nd   np  'comment'
//   nf frequencies (Hz)
//   nd directions (radians, the direction the waves go to, clockwise from north)
// and for each time a date line (yyyymmdd hhmmss), then for each of the np points
//   'name'  latitude  longitude  depth  wind_speed  wind_direction  current_speed  current_direction
//   nf * nd energies (m2 s rad-1): the nf frequencies of the first direction, then of the next...
//
// The wind direction is taken in degrees as the wind comes from, clockwise from north (the
// meteorological convention, which the time-step files' records also use).
#include <memory>
#include <string>

#include "formats/point_spectra.h"

namespace stationspec::formats {

// Whether the text starts as such a file does.
bool looks_like_ww3_text(std::string_view start);

std::unique_ptr<PointSpectra> open_ww3_text(const std::string& path);

}  // namespace stationspec::formats

#pragma once
// A station's request as a failed comparison shows it.
#include <ostream>

#include "app/series_run.h"

namespace stationspec::app {

inline void PrintTo(const StationRequest& s, std::ostream* out) {
    *out << "{" << s.ni << ", " << s.nj << ", depth " << s.station_depth << ", boundary " << s.boundary_depth
         << ", azimuth " << s.azimuth << ", " << s.eng_path << " " << s.txt_path << " " << s.dat_path << "}";
}

}  // namespace stationspec::app

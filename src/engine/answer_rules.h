#pragma once
// The rules a run applies to its answers, whoever gives them: the console or the request.
#include "core/time_stamp.h"

namespace stationspec::engine {

// The half-plane azimuth of the hindcast file: its reference angle less 90 degrees, less
// 360 more once when that is above 360.
float existing_azimuth_of(float reference_angle);

// A boundary depth below 1 cm means no boundary depth: the station's own depth stands for
// it, and the spectrum keeps its spread.
float boundary_depth_or_station(float boundary_depth, float station_depth);

// The next file's name is shown while its stamp is within the window's end.
bool shows_next_name(core::TimeStamp next_stamp, core::TimeStamp end_stamp);

}  // namespace stationspec::engine

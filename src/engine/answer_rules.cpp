/*
 * Small rules on azimuth, boundary depth and window end, each worked out from its arguments alone.
 */
#include "engine/answer_rules.h"

namespace stationspec::engine {

float existing_azimuth_of(float reference_angle) {
    float azimuth = float(double(reference_angle) - 90.0);
    // 470 gives 380, then 20; exactly 360 stays, and a reference below 90 stays negative.
    if (azimuth > 360.0f) azimuth = float(double(azimuth) - 360.0);
    return azimuth;
}

float boundary_depth_or_station(float boundary_depth, float station_depth) {
    return boundary_depth < 0.01f ? station_depth : boundary_depth;
}

bool shows_next_name(core::TimeStamp next_stamp, core::TimeStamp end_stamp) { return next_stamp <= end_stamp; }

}  // namespace stationspec::engine

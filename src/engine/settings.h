#pragma once
// The dialogue's answers and the values derived from them, one set for the whole run.
#include <cstdint>
#include <functional>
#include <optional>

#include "core/time_stamp.h"
#include "input/file_scan.h"
#include "spectral/rotation.h"

namespace stationspec::engine {

// What a list of files does where a station's record lies beyond the stamp the step
// expects (a file left out): the station fails there, ends there in order, or the records
// are written as they come.
enum class GapRule { fail, end, keep };

struct RunSettings {
    core::TimeStamp start_stamp = 0;
    core::TimeStamp end_stamp = 0;
    std::int32_t step_hours = 0;
    std::int32_t ni = 0;
    std::int32_t nj = 0;
    float station_depth = 0.0f;
    float boundary_depth = 0.0f;
    float depth_exponent = 0.0f;
    float existing_azimuth = 0.0f;
    float revised_azimuth = 0.0f;
    spectral::RotationShift rotation;
    GapRule gaps = GapRule::fail;
    // The order of the stamps, where two-digit years do not give it (a series that crosses
    // 2000): a stamp's place on one time line. Empty: stamps compare as numbers, or as
    // full dates.
    std::function<std::int64_t(core::TimeStamp)> stamp_order;
    // Stamps compared as full dates (a list of files, whose names need not carry them):
    // each two-digit year in the century that puts the record nearest the date the step
    // expects; the window's start and end in the first record's century, an end below the
    // start in the next one. Otherwise as numbers, as the names a series is read by are.
    bool full_dates = false;
    // The century of the first record's year; none: core::default_century.
    std::optional<std::int32_t> century;
};

// Bounds of one run: the number of time-step files, and the records scanned in one file
// for the station before the file counts as one without it.
struct RunLimits {
    int max_files = 999999;
    std::int64_t max_records_per_file = input::records_per_file_bound;
};

}  // namespace stationspec::engine

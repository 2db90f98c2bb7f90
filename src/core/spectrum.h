#pragma once
// The words of a hindcast spectrum that every room speaks: a file's header, a station
// record's header and the directional energy matrix.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/time_stamp.h"

namespace stationspec::core {

struct SpectrumFileHeader {
    int nf = 0;
    int nd = 0;
    float reference_angle = 0.0f;
    std::vector<float> frequencies;  // frequencies[i - 1] is f(i); holds at least nf entries
};

struct RecordHeader {
    TimeStamp stamp = 0;
    std::int32_t ni = 0;
    std::int32_t nj = 0;
    float aux_value = 0.0f;
    float wind_speed = 0.0f;
    float wind_direction = 0.0f;
    float series_wind = 0.0f;
};

// The room the matrix has from the start: the frequencies and directions of the usual grids.
inline constexpr int usual_frequency_count = 50;
inline constexpr int usual_direction_count = 400;

// E(i, j), frequency i first, 1-based. Holds the usual frequencies by directions from the
// start and grows (keeping every cell's value) only when a file declares more. Cells
// outside a record's nf by nd keep their earlier values.
struct EnergyMatrix {
    int row_capacity = usual_frequency_count;
    int column_capacity = usual_direction_count;
    std::vector<float> cells =
        std::vector<float>(std::size_t(usual_frequency_count) * std::size_t(usual_direction_count), 0.0f);

    float& at(int i, int j) { return cells[std::size_t(i - 1) * std::size_t(column_capacity) + std::size_t(j - 1)]; }
    float at(int i, int j) const {
        return cells[std::size_t(i - 1) * std::size_t(column_capacity) + std::size_t(j - 1)];
    }
    float* row(int i) { return &cells[std::size_t(i - 1) * std::size_t(column_capacity)]; }
    const float* row(int i) const { return &cells[std::size_t(i - 1) * std::size_t(column_capacity)]; }
};

}  // namespace stationspec::core

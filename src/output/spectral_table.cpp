#include "output/spectral_table.h"

#include <array>

#include "format/fixed_format.h"

namespace stationspec::output {

namespace {

constexpr format::Layout title_layout = format::parse_layout("'SPECTRAL TABLE'");
constexpr format::Layout column_titles_layout = format::parse_layout(
    "'      METHOD      OPTION        TIME       INDEX    ANGLE(1)       HS(1)       TP(1)    GAMMA(1)"
    "    ANGLE(2)       HS(2)       TP(2)    GAMMA(2)        WIND       FETCH       NN(1)       NN(2)"
    "   STDDEV(1)   STDDEV(2)       DEPTH'");
constexpr format::Layout row_layout = format::parse_layout("2(9X,I3),F12.4,4X,I8,10(3X,F9.4),2(4X,I8),3(3X,F9.4)");

// The columns that this table keeps for a second wave system, a fetch and the statistics
// of a fit are not filled from a hindcast spectrum; they hold these fixed values.
constexpr int method = 0;
constexpr int option = -1;
constexpr float unfilled = 999.0f;
constexpr int first_nn = 20;
constexpr int second_nn = 0;

}  // namespace

void write_table_header(io::TextSink& file) {
    format::write_fixed(file, title_layout, {});
    format::write_fixed(file, column_titles_layout, {});
}

void write_table_row(io::TextSink& file, const core::RecordHeader& record, const spectral::WaveParameters& parameters,
                     float station_depth) {
    // The time stamp stands in the INDEX column; TIME holds the fixed value. ANGLE(1) is
    // the mean direction in the spectrum's own frame, before its turn for the series.
    const std::array items{
        format::out_integer(method),         format::out_integer(option),
        format::out_real(unfilled),  // TIME
        format::out_integer(record.stamp),   format::out_real(parameters.mean_direction),
        format::out_real(parameters.hs),     format::out_real(parameters.tp),
        format::out_real(parameters.gamma),
        format::out_real(unfilled),  // ANGLE(2)
        format::out_real(unfilled),  // HS(2)
        format::out_real(unfilled),  // TP(2)
        format::out_real(unfilled),  // GAMMA(2)
        format::out_real(record.wind_speed),
        format::out_real(unfilled),  // FETCH
        format::out_integer(first_nn),       format::out_integer(second_nn),
        format::out_real(unfilled),  // STDDEV(1)
        format::out_real(unfilled),  // STDDEV(2)
        format::out_real(station_depth),
    };
    format::write_fixed(file, row_layout, items);
}

}  // namespace stationspec::output

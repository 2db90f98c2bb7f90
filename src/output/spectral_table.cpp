#include "output/spectral_table.h"

#include <array>

#include "format/fixed_format.h"

namespace stationspec::output {

namespace {

constexpr text::Layout title_layout = text::parse_layout("'SPECTRAL TABLE'");
constexpr text::Layout column_titles_layout = text::parse_layout(
    "'      METHOD      OPTION        TIME       INDEX    ANGLE(1)       HS(1)       TP(1)    GAMMA(1)"
    "    ANGLE(2)       HS(2)       TP(2)    GAMMA(2)        WIND       FETCH       NN(1)       NN(2)"
    "   STDDEV(1)   STDDEV(2)       DEPTH'");
constexpr text::Layout row_layout = text::parse_layout("2(9X,I3),F12.4,4X,I8,10(3X,F9.4),2(4X,I8),3(3X,F9.4)");

// The columns that this table keeps for a second wave system, a fetch and the statistics
// of a fit are not filled from a hindcast spectrum; they hold these fixed values.
constexpr int method = 0;
constexpr int option = -1;
constexpr float unfilled = 999.0f;
constexpr int first_nn = 20;
constexpr int second_nn = 0;

}  // namespace

void write_table_header(text::TextSink& file) {
    text::write_fixed(file, title_layout, {});
    text::write_fixed(file, column_titles_layout, {});
}

void write_table_row(text::TextSink& file, const core::RecordHeader& record, const spectral::WaveParameters& parameters,
                     float station_depth) {
    // The time stamp stands in the INDEX column; TIME holds the fixed value. ANGLE(1) is
    // the mean direction in the spectrum's own frame, before its turn for the series.
    const std::array items{
        text::out_integer(method),         text::out_integer(option),
        text::out_real(unfilled),  // TIME
        text::out_integer(record.stamp),   text::out_real(parameters.mean_direction),
        text::out_real(parameters.hs),     text::out_real(parameters.tp),
        text::out_real(parameters.gamma),
        text::out_real(unfilled),  // ANGLE(2)
        text::out_real(unfilled),  // HS(2)
        text::out_real(unfilled),  // TP(2)
        text::out_real(unfilled),  // GAMMA(2)
        text::out_real(record.wind_speed),
        text::out_real(unfilled),  // FETCH
        text::out_integer(first_nn),       text::out_integer(second_nn),
        text::out_real(unfilled),  // STDDEV(1)
        text::out_real(unfilled),  // STDDEV(2)
        text::out_real(station_depth),
    };
    text::write_fixed(file, row_layout, items);
}

}  // namespace stationspec::output

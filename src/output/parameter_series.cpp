#include "output/parameter_series.h"

#include <array>

#include "format/fixed_format.h"

namespace stationspec::output {

namespace {

// The layout has room for four more values than a line holds; the line ends after the
// wind direction.
constexpr text::Layout series_layout = text::parse_layout("I4,1X,4(I2,1X),F6.2,2F6.1,F6.0,F6.1,3F6.0,2F8.2");

}  // namespace

void write_series_line(text::TextSink& file, const core::StampFields& fields,
                       const spectral::WaveParameters& parameters, const spectral::SeriesDirections& directions,
                       const core::RecordHeader& record) {
    const std::array items{
        text::out_integer(0),
        text::out_integer(fields.yy),
        text::out_integer(fields.mm),
        text::out_integer(fields.dd),
        text::out_integer(fields.hh),
        text::out_real(parameters.hs),
        text::out_real(parameters.tp),
        text::out_real(parameters.tm),
        text::out_real(directions.mean_direction),
        text::out_real(record.series_wind),
        text::out_real(directions.wind_direction),
    };
    text::write_fixed(file, series_layout, items);
}

}  // namespace stationspec::output

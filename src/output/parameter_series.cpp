#include "output/parameter_series.h"

#include <array>

#include "format/fixed_format.h"

namespace stationspec::output {

namespace {

// The layout has room for four more values than a line holds; the line ends after the
// wind direction.
constexpr format::Layout series_layout = format::parse_layout("I4,1X,4(I2,1X),F6.2,2F6.1,F6.0,F6.1,3F6.0,2F8.2");

}  // namespace

void write_series_line(io::TextSink& file, const core::StampFields& fields, const spectral::WaveParameters& parameters,
                       const spectral::SeriesDirections& directions, const core::RecordHeader& record) {
    const std::array items{
        format::out_integer(0),
        format::out_integer(fields.yy),
        format::out_integer(fields.mm),
        format::out_integer(fields.dd),
        format::out_integer(fields.hh),
        format::out_real(parameters.hs),
        format::out_real(parameters.tp),
        format::out_real(parameters.tm),
        format::out_real(directions.mean_direction),
        format::out_real(record.series_wind),
        format::out_real(directions.wind_direction),
    };
    format::write_fixed(file, series_layout, items);
}

}  // namespace stationspec::output

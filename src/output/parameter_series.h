#pragma once
// The wave parameter series: one 53-column line per processed record, no header.
#include "core/spectrum.h"
#include "core/time_stamp.h"
#include "io/text_sink.h"
#include "spectral/wave_parameters.h"

namespace stationspec::output {

// The heights and periods of parameters, the directions as converted for the series, and
// the record's series wind.
void write_series_line(io::TextSink& file, const core::StampFields& fields, const spectral::WaveParameters& parameters,
                       const spectral::SeriesDirections& directions, const core::RecordHeader& record);

}  // namespace stationspec::output

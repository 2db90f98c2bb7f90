#pragma once
// The wave parameter series: one 53-column line per processed record, no header.
#include "input/spectrum_file.h"
#include "input/time_stamp.h"
#include "spectral/wave_parameters.h"
#include "text/text_sink.h"

namespace stationspec::output {

// The heights and periods of parameters, the directions as converted for the series, and
// the record's series wind.
void write_series_line(text::TextSink& file, const input::StampFields& fields,
                       const spectral::WaveParameters& parameters, const spectral::SeriesDirections& directions,
                       const input::RecordHeader& record);

}  // namespace stationspec::output

#pragma once
// The wave parameter series: one 53-column line per processed record, no header.
#include "input/spectrum_file.h"
#include "input/time_stamp.h"
#include "spectral/wave_parameters.h"
#include "text/text_sink.h"

namespace stationspec::output {

// parameters.mean_direction and record.wind_direction as converted for the series.
void write_series_line(text::TextSink& file, const input::StampFields& fields,
                       const spectral::WaveParameters& parameters, const input::RecordHeader& record);

}  // namespace stationspec::output

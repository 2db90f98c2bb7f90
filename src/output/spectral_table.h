#pragma once
// The spectral table: a title, 19 column titles, then one 228-column row per processed record.
#include "core/spectrum.h"
#include "io/text_sink.h"
#include "spectral/wave_parameters.h"

namespace stationspec::output {

void write_table_header(io::TextSink& file);

void write_table_row(io::TextSink& file, const core::RecordHeader& record, const spectral::WaveParameters& parameters,
                     float station_depth);

}  // namespace stationspec::output

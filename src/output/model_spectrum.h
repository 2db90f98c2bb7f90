#pragma once
// The model spectrum file (*.eng): counts and frequencies once, then per processed record
// a record header line and the energy matrix, seven values a line.
#include "input/spectrum_file.h"
#include "spectral/wave_parameters.h"
#include "text/text_sink.h"

namespace stationspec::output {

void write_spectrum_header(text::TextSink& file, const input::SpectrumFileHeader& header);

void write_spectrum_record(text::TextSink& file, const input::RecordHeader& record,
                           const spectral::WaveParameters& parameters, int nf, int nd,
                           const input::EnergyMatrix& matrix);

}  // namespace stationspec::output

#pragma once
// The model spectrum file (*.eng): counts and frequencies once, then per processed record
// a record header line and the energy matrix, seven values a line.
#include "core/spectrum.h"
#include "io/text_sink.h"
#include "spectral/wave_parameters.h"

namespace stationspec::output {

void write_spectrum_header(io::TextSink& file, const core::SpectrumFileHeader& header);

void write_spectrum_record(io::TextSink& file, const core::RecordHeader& record,
                           const spectral::WaveParameters& parameters, int nf, int nd,
                           const core::EnergyMatrix& matrix);

}  // namespace stationspec::output

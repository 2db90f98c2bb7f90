#include "output/model_spectrum.h"

#include <algorithm>
#include <array>

#include "format/fixed_format.h"

namespace stationspec::output {

namespace {

constexpr format::Layout counts_layout = format::parse_layout("2I3");
constexpr format::Layout frequency_layout = format::parse_layout("1(10F8.5)");
constexpr format::Layout record_header_layout = format::parse_layout("I8,2X,F6.1,2X,F9.0,2X,F8.5,2X,F6.2");
constexpr format::Layout energy_layout = format::parse_layout("1(7(1X,F10.5))");

}  // namespace

void write_spectrum_header(io::TextSink& file, const core::SpectrumFileHeader& header) {
    const std::array counts{format::out_integer(header.nf), format::out_integer(header.nd)};
    format::write_fixed(file, counts_layout, counts);
    // Without frequencies the list still takes its one line, left empty, so that a reader
    // of the file finds the record groups where it expects them.
    const std::array frequencies{format::out_reals(header.frequencies.data(), std::max(header.nf, 0))};
    format::write_fixed(file, frequency_layout, frequencies);
}

void write_spectrum_record(io::TextSink& file, const core::RecordHeader& record,
                           const spectral::WaveParameters& parameters, int nf, int nd,
                           const core::EnergyMatrix& matrix) {
    // The wind direction as read: its rotation adjustment is for the series file only.
    const std::array header_items{format::out_integer(record.stamp), format::out_real(record.wind_speed),
                                  format::out_real(record.wind_direction), format::out_real(parameters.peak_frequency),
                                  format::out_real(record.aux_value)};
    format::write_fixed(file, record_header_layout, header_items);
    // Each frequency starts a new line.
    for (int i = 1; i <= nf; ++i) {
        const std::array row{format::out_reals(matrix.row(i), std::max(nd, 0))};
        format::write_fixed(file, energy_layout, row);
    }
}

}  // namespace stationspec::output

#include "output/model_spectrum.h"

#include <algorithm>
#include <array>

#include "format/fixed_format.h"

namespace stationspec::output {

namespace {

constexpr text::Layout counts_layout = text::parse_layout("2I3");
constexpr text::Layout frequency_layout = text::parse_layout("1(10F8.5)");
constexpr text::Layout record_header_layout = text::parse_layout("I8,2X,F6.1,2X,F9.0,2X,F8.5,2X,F6.2");
constexpr text::Layout energy_layout = text::parse_layout("1(7(1X,F10.5))");

}  // namespace

void write_spectrum_header(text::TextSink& file, const core::SpectrumFileHeader& header) {
    const std::array counts{text::out_integer(header.nf), text::out_integer(header.nd)};
    text::write_fixed(file, counts_layout, counts);
    // Without frequencies the list still takes its one line, left empty, so that a reader
    // of the file finds the record groups where it expects them.
    const std::array frequencies{text::out_reals(header.frequencies.data(), std::max(header.nf, 0))};
    text::write_fixed(file, frequency_layout, frequencies);
}

void write_spectrum_record(text::TextSink& file, const core::RecordHeader& record,
                           const spectral::WaveParameters& parameters, int nf, int nd,
                           const core::EnergyMatrix& matrix) {
    // The wind direction as read: its rotation adjustment is for the series file only.
    const std::array header_items{text::out_integer(record.stamp), text::out_real(record.wind_speed),
                                  text::out_real(record.wind_direction), text::out_real(parameters.peak_frequency),
                                  text::out_real(record.aux_value)};
    text::write_fixed(file, record_header_layout, header_items);
    // Each frequency starts a new line.
    for (int i = 1; i <= nf; ++i) {
        const std::array row{text::out_reals(matrix.row(i), std::max(nd, 0))};
        text::write_fixed(file, energy_layout, row);
    }
}

}  // namespace stationspec::output

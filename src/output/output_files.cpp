#include "output/output_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "core/failure.h"
#include "output/file_identity.h"

namespace stationspec::output {

std::optional<std::size_t> file_type_dot(std::string_view eng_path) {
    const std::size_t slash = eng_path.rfind('/');
    const std::size_t dot = eng_path.find('.', slash == std::string_view::npos ? 0 : slash + 1);
    if (dot == std::string_view::npos) return std::nullopt;
    return dot;
}

std::string with_file_type(std::string_view eng_path, std::size_t dot, std::string_view type) {
    const std::string_view head = eng_path.substr(0, dot + 1);
    const std::string_view tail = eng_path.substr(std::min(eng_path.size(), dot + 1 + type.size()));
    return std::string(head) + std::string(type) + std::string(tail);
}

std::string netcdf_output_path(std::string_view eng_path, std::size_t dot) {
    const std::string_view head = eng_path.substr(0, dot + 1);
    const std::string_view tail = eng_path.substr(std::min(eng_path.size(), dot + 4));
    return std::string(head) + "nc" + std::string(tail);
}

void open_output_files(OutputFileSet& files, const std::string& eng_path, const std::string& txt_path,
                       const std::string& dat_path, io::StagedFiles* staged, const ListedFolders* listed) {
    const auto absent = [listed](const std::string& path) {
        if (listed == nullptr || listed->may_exist(path)) return io::KnownAbsent{};
        return io::KnownAbsent{true, !listed->may_exist(io::staging_names_beside(path).part)};
    };
    try {
        io::open_sink(files.model_spectrum, eng_path, model_spectrum_channel, staged, absent(eng_path));
        io::open_sink(files.spectral_table, txt_path, table_channel, staged, absent(txt_path));
        io::open_sink(files.parameter_series, dat_path, series_channel, staged, absent(dat_path));
        if (auto refusal = outputs_sharing_a_file(files, listed)) core::fail(std::move(*refusal));
        files.under_names = {identity_of(eng_path, listed), identity_of(txt_path, listed),
                             identity_of(dat_path, listed)};
    } catch (const core::RunFailure&) {
        io::discard_sink(files.model_spectrum);
        io::discard_sink(files.spectral_table);
        io::discard_sink(files.parameter_series);
        throw;
    }
}

void flush_output_files(OutputFileSet& files) {
    const std::array<io::TextSink*, 3> sinks = {&files.model_spectrum, &files.spectral_table, &files.parameter_series};
    std::array<std::uint64_t, 3> marks{};
    for (std::size_t k = 0; k < sinks.size(); ++k) marks[k] = io::written_size(*sinks[k]);
    try {
        for (io::TextSink* sink : sinks) io::flush_sink(*sink);
    } catch (const core::RunFailure&) {
        // The step that failed in one file is taken back from the others.
        for (std::size_t k = 0; k < sinks.size(); ++k) io::cut_back_sink(*sinks[k], marks[k]);
        throw;
    }
}

void close_output_files(OutputFileSet& files) {
    io::close_sink(files.spectral_table);
    io::close_sink(files.model_spectrum);
    io::close_sink(files.parameter_series);
}

}  // namespace stationspec::output

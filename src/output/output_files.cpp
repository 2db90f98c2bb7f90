#include "output/output_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "core/failure.h"
#include "output/file_identity.h"

namespace stationspec::output {

namespace {

// The three characters after the dot must lie inside the 30-character field.
constexpr int last_dot_position = text::name_length - 3;

[[noreturn]] void refuse_name(const text::FixedName& eng_name, const std::string& reason) {
    core::fail(core::FailureKind::refused_value,
               "the model spectrum file name \"" + std::string(text::file_name_of(eng_name)) + "\" " + reason);
}

}  // namespace

void derive_output_names(const text::FixedName& eng_name, text::FixedName& txt_name, text::FixedName& dat_name) {
    // The dot that names the file type is looked for in the file's own name, so that a dot
    // in a folder ("v1.2/out.eng") never sends the other two files into other folders.
    const auto slash = std::find(eng_name.rbegin(), eng_name.rend(), '/');
    const auto file_part = slash.base();  // just after the last "/", or the first character
    const auto dot = std::find(file_part, eng_name.end(), '.');
    if (dot == eng_name.end() || dot - eng_name.begin() + 1 > last_dot_position) {
        refuse_name(eng_name,
                    "needs a \".\" within its first 27 characters, after any folder part, as in \"out.eng\": "
                    "the spectral table and series files are named by putting \"txt\" and \"dat\" after it");
    }
    const std::size_t k = std::size_t(dot - eng_name.begin());  // 0-based position of the dot

    txt_name = eng_name;
    dat_name = eng_name;
    std::copy_n("txt", 3, txt_name.begin() + std::ptrdiff_t(k) + 1);
    std::copy_n("dat", 3, dat_name.begin() + std::ptrdiff_t(k) + 1);

    // A name that already has "txt" or "dat" after its dot would make two of the three
    // files one file, each run overwriting its own output.
    if (txt_name == eng_name || dat_name == eng_name) {
        const bool table = txt_name == eng_name;
        refuse_name(eng_name, std::string("already has \"") + (table ? "txt" : "dat") +
                                  "\" after its \".\", so it would also name the " +
                                  (table ? "spectral table" : "wave parameter series") +
                                  " file; choose another, such as one ending in \".eng\"");
    }
}

void open_output_files(OutputFileSet& files, const std::string& eng_path, const std::string& txt_path,
                       const std::string& dat_path, text::StagedFiles* staged) {
    try {
        text::open_sink(files.model_spectrum, eng_path, model_spectrum_channel, staged);
        text::open_sink(files.spectral_table, txt_path, table_channel, staged);
        text::open_sink(files.parameter_series, dat_path, series_channel, staged);
        if (auto refusal = outputs_sharing_a_file(files)) core::fail(std::move(*refusal));
        files.under_names = {identity_of(eng_path), identity_of(txt_path), identity_of(dat_path)};
    } catch (const core::RunFailure&) {
        text::discard_sink(files.model_spectrum);
        text::discard_sink(files.spectral_table);
        text::discard_sink(files.parameter_series);
        throw;
    }
}

void open_output_files(OutputFileSet& files, const text::FixedName& eng_name, const text::FixedName& txt_name,
                       const text::FixedName& dat_name) {
    open_output_files(files, std::string(text::file_name_of(eng_name)), std::string(text::file_name_of(txt_name)),
                      std::string(text::file_name_of(dat_name)));
}

void flush_output_files(OutputFileSet& files) {
    const std::array<text::TextSink*, 3> sinks = {&files.model_spectrum, &files.spectral_table,
                                                  &files.parameter_series};
    std::array<std::uint64_t, 3> marks{};
    for (std::size_t k = 0; k < sinks.size(); ++k) marks[k] = text::written_size(*sinks[k]);
    try {
        for (text::TextSink* sink : sinks) text::flush_sink(*sink);
    } catch (const core::RunFailure&) {
        // The step that failed in one file is taken back from the others.
        for (std::size_t k = 0; k < sinks.size(); ++k) text::cut_back_sink(*sinks[k], marks[k]);
        throw;
    }
}

void close_output_files(OutputFileSet& files) {
    text::close_sink(files.spectral_table);
    text::close_sink(files.model_spectrum);
    text::close_sink(files.parameter_series);
}

}  // namespace stationspec::output

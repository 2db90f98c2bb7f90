#pragma once
// The three output files of a run: the model spectrum file, the spectral table and the
// wave parameter series, named from the typed model file name.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/text_sink.h"

namespace stationspec::output {

// The channel numbers by which messages name the three files.
inline constexpr int table_channel = 15;
inline constexpr int model_spectrum_channel = 18;
inline constexpr int series_channel = 19;

// A regular file as the system knows it, whatever name leads to it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The table and series files are named after the model spectrum file: "txt" and "dat" in
// place of the three characters after the first "." of its own name (after the last "/"),
// so that a "." in a folder ("v1.2/out.eng") never sends them into other folders. This is
// the one naming rule, for the dialogue's 30-character names and for paths of any length.
// The place of that ".", or none when the file's own name has none.
std::optional<std::size_t> file_type_dot(std::string_view eng_path);
// The name with type in place of the (up to) three characters after the dot at dot.
std::string with_file_type(std::string_view eng_path, std::size_t dot, std::string_view type);

// The NetCDF output's name: "nc" in place of the (up to) three characters after that dot.
std::string netcdf_output_path(std::string_view eng_path, std::size_t dot);

struct OutputFileSet {
    io::TextSink model_spectrum;
    io::TextSink spectral_table;
    io::TextSink parameter_series;
    // The files under the three names when they were staged, in this order: the run's
    // lock keeps them so until each is put in place, so that a later time-step file is
    // compared with them without a look at the names for each station and step.
    std::array<std::optional<FileIdentity>, 3> under_names;
};

// Stages the three files, in the order model spectrum, table, series, all before any is
// written: when one cannot be staged, or two are one file, none is left behind and the run
// ends with the reason. staged, when given, learns of the files until they are in place.
// listed, when given, spares the looks at names its folders' listings lack.
class ListedFolders;
void open_output_files(OutputFileSet& files, const std::string& eng_path, const std::string& txt_path,
                       const std::string& dat_path, io::StagedFiles* staged = nullptr,
                       const ListedFolders* listed = nullptr);

// Hands every written line to the files (after each time step, and before a failure is
// reported). A write that fails in one file takes the step back from the others too: the
// three files always hold the same whole steps.
void flush_output_files(OutputFileSet& files);

// Closes the table, the model spectrum and the series file, in this order, putting each in place.
void close_output_files(OutputFileSet& files);

}  // namespace stationspec::output

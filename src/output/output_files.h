#pragma once
// The three output files of a run: the model spectrum file, the spectral table and the
// wave parameter series, named from the typed model file name.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/staged_file.h"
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

struct OutputFileSet;

// A station's whole steps held back from its three files while they are opened for each
// write (beyond the files a run keeps open), so that each is opened once for several steps.
// The steps are held in blocks of the run's held budget (io::StagedFiles::take_block), and
// written when the set fills its own share (held_per_set), when the budget has no block
// for the next step, and when the files are closed, the run is stopped or fails. Written
// late, the files end the same: the same bytes; after a failed write the same whole steps
// in each file (the steps are then written one by one, as they would have been, each
// taken back from all three when one file fails); after a stop every step held.
class HeldSteps final : public io::HeldWrites {
public:
    HeldSteps(OutputFileSet& files, io::StagedFiles& staged);
    HeldSteps(const HeldSteps&) = delete;
    HeldSteps& operator=(const HeldSteps&) = delete;
    // A failure is ending the run: what is held is written as well as it can be.
    ~HeldSteps();

    // Takes the step pending in the three files: held, or written with the steps held
    // before it. A failed write ends the run with the reason, the channel and the name.
    void take_step();
    // Writes what is held and closes the three files, as close_output_files does.
    void close();
    // The stop thread's: see io::HeldWrites.
    void write_held() override;

    // The bytes one set holds at most while the budget has room, some ten steps of a
    // spectrum of 28 by 35 bins; once half of it is taken, some two and a half, so that
    // the budget is shared among thousands of stations, and each writes half as often.
    static constexpr std::size_t held_per_set = 8 * io::StagedFiles::held_block;
    static constexpr std::size_t held_per_set_when_shared = 2 * io::StagedFiles::held_block;

private:
    using Step = std::array<std::string_view, 3>;
    struct FailedWrite {
        std::size_t file = 0;
        io::StagedFile::Outcome outcome;
    };
    // Copies bytes in after what is held; false, with nothing added, when the budget has
    // no block for them. With mutex_ held, as the rest.
    bool hold(std::string_view bytes);
    // The held bytes from position at, of length bytes, as pieces within the blocks.
    void pieces_of(std::size_t at, std::size_t length, std::vector<std::string_view>& pieces) const;
    // Writes the held steps and then last (when given), and lets the blocks go.
    std::optional<FailedWrite> write_locked(const Step* last = nullptr);
    std::optional<FailedWrite> write_steps(std::span<const std::vector<std::string_view>> pieces);

    std::mutex mutex_;
    OutputFileSet& files_;
    io::StagedFiles& staged_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;  // the bytes held, one after another through the blocks
    // Each held step's bytes in each file, in that order.
    std::vector<std::array<std::size_t, 3>> steps_;
};

struct OutputFileSet {
    io::TextSink model_spectrum;
    io::TextSink spectral_table;
    io::TextSink parameter_series;
    // The files under the three names when they were staged, in this order: the run's
    // lock keeps them so until each is put in place, so that a later time-step file is
    // compared with them without a look at the names for each station and step.
    std::array<std::optional<FileIdentity>, 3> under_names;
    // Where steps are held back (see hold_steps); last, so that it is let go first.
    std::unique_ptr<HeldSteps> held;
};

// Stages the three files, in the order model spectrum, table, series, all before any is
// written: when one cannot be staged, or two are one file, none is left behind and the run
// ends with the reason. staged, when given, learns of the files until they are in place.
// listed, when given, spares the looks at names its folders' listings lack.
class ListedFolders;
void open_output_files(OutputFileSet& files, const std::string& eng_path, const std::string& txt_path,
                       const std::string& dat_path, io::StagedFiles* staged = nullptr,
                       const ListedFolders* listed = nullptr);

// From here on the set's steps are held back while its files are opened for each write;
// staged learns of the steps held, and bounds them.
void hold_steps(OutputFileSet& files, io::StagedFiles& staged);

// Hands every written line to the files (after each time step, and before a failure is
// reported), or to the steps held back. A write that fails in one file takes the step back from the others too: the
// three files always hold the same whole steps.
void flush_output_files(OutputFileSet& files);

// Closes the table, the model spectrum and the series file, in this order, putting each in place.
void close_output_files(OutputFileSet& files);

}  // namespace stationspec::output

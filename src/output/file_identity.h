#pragma once
// Files compared as files, not as names: two names are one file when they lead, through
// any symlinks, to the same device and inode. Only regular files are compared, since only
// they hold content that one name could destroy under another (two outputs sent to
// /dev/null, say, lose nothing).
//
// Each check returns the message that refuses the run, or nothing.
#include <atomic>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/failure.h"
#include "output/output_files.h"

namespace stationspec::output {

// The regular file a name leads to; nothing for a name that leads nowhere (yet), or to
// something other than a regular file.
std::optional<FileIdentity> identity_of(const std::string& path);

// The names in the folders that many outputs lie in, each folder read once. Thousands of
// stations' files lie in a few folders, and every look at a name that is not there (yet)
// walks the folder afresh; on a RAM disk that look takes the folder's lock, which the
// files being made hold. A name the listing lacks is taken as absent without a look; any
// other is looked at as before. The listing tells the folders as the run starts: retire()
// ends its use, after which every name is looked at.
class ListedFolders {
public:
    ListedFolders() = default;
    // Lists each folder that at least listed_from of paths lie in (by the folder part as
    // written), so that a run of a few stations never reads a large folder.
    explicit ListedFolders(std::span<const std::string> paths, std::size_t listed_from = 16);
    ListedFolders(const ListedFolders&) = delete;
    ListedFolders& operator=(const ListedFolders&) = delete;

    // False when path's folder was listed, without path's own name.
    bool may_exist(std::string_view path) const;
    void retire() { retired_.store(true); }

private:
    std::unordered_map<std::string, std::unordered_set<std::string>> folders_;
    std::atomic<bool> retired_{false};
};

// identity_of, with no look at a name listed as absent (listed may be null).
std::optional<FileIdentity> identity_of(const std::string& path, const ListedFolders* listed);

// An input the run reads that no output may be: what it is ("the stations table"), the
// name it was given by, and its file.
struct GuardedInput {
    std::string role;
    std::string path;
    FileIdentity file;
};

// The input of that role under that name; nothing when the name leads to no regular file,
// which no output can destroy.
std::optional<GuardedInput> guarded_input(std::string role, std::string path);
// The answers file when standard input is one (redirected from a regular file), named
// as the system knows it.
std::optional<GuardedInput> answers_on_standard_input();

// An output, given by name, that is one of the inputs: an existing regular file found
// among them by identity, so any symlink or hard link to an input is found too.
std::optional<core::Failure> output_over_input(std::span<const GuardedInput> inputs,
                                               std::span<const std::string> outputs,
                                               const ListedFolders* listed = nullptr);

// The temporary file and the lock beside an output (see io::staging_names), which a run
// makes, removes or replaces, that are one of the inputs: found by identity as outputs are.
std::optional<core::Failure> staging_over_input(std::span<const GuardedInput> inputs,
                                                std::span<const std::string> outputs,
                                                const ListedFolders* listed = nullptr);

// An output named as the first spectrum file, by the same typed name or by another name for
// it (a "./" in front, a symlink, a hard link), would cut it to nothing: checked before any
// output file is opened.
std::optional<core::Failure> output_over_first_file(const std::string& input, std::span<const std::string> outputs,
                                                    const ListedFolders* listed = nullptr);

// Two of the open output files that are one file would have their lines interleaved:
// checked once all three are open and before anything is written to them.
std::optional<core::Failure> outputs_sharing_a_file(const OutputFileSet& files, const ListedFolders* listed = nullptr);

// What names are compared by as one file or two: an existing regular file by its device
// and inode, whatever name leads to it; a name that leads to nothing yet by the place it
// will be made, its symlinks followed as the system follows them and its folders made
// absolute. This is the one notion of "the same file" for outputs, inputs and reports.
struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string place;  // for a file still to be made
    friend auto operator<=>(const FileKey&, const FileKey&) = default;
};

// Keys of many names, each folder resolved once: thousands of stations' files lie in a few
// folders, and each look walks every folder of the path.
class FileKeys {
public:
    // Names listed as absent are keyed without a look (listed may be null).
    explicit FileKeys(const ListedFolders* listed = nullptr) : listed_(listed) {}
    // Nothing for a name of anything other than a regular file (a device, a folder), which
    // no two outputs can mix nor an output destroy.
    std::optional<FileKey> key(const std::string& path);

private:
    const std::optional<std::filesystem::path>& canonical_folder(const std::filesystem::path& folder);
    std::string place_to_be(const std::string& path, bool absent);
    // place_to_be for a name listed as absent, by its folder's place.
    std::string place_of_absent(const std::string& path);

    const ListedFolders* listed_ = nullptr;
    std::optional<std::filesystem::path> working_folder_;  // empty when it cannot be known
    std::unordered_map<std::string, std::optional<std::filesystem::path>> folders_;
    std::unordered_map<std::string, std::string> absent_folders_;  // by the folder part as written
};

// Two output paths, none opened yet, that will be one file: for the runs that open many
// stations' files one station after another, where the second opening would cut what the
// first had written. A name that leads to an existing regular file is compared by that
// file; a name that leads to nothing yet by where its symlinks point, so that two names
// of one file still to be made are found too. Names of anything else (a device, say) are
// never alike.
std::optional<core::Failure> paths_sharing_a_file(std::span<const std::string> paths,
                                                  const ListedFolders* listed = nullptr);

// A later time-step file that is one of this run's open output files has already been cut
// to the run's own lines; reading it would take them for a spectrum.
std::optional<core::Failure> time_step_file_among_outputs(const std::string& input, const OutputFileSet& files);
// The same for an input whose identity was looked up once for all the stations that read it.
std::optional<core::Failure> time_step_file_among_outputs(const std::string& input, const FileIdentity& input_file,
                                                          const OutputFileSet& files);

// Why a file cannot be opened and read, as the system says it ("No such file or
// directory", "Is a directory", ...), found by trying again.
std::string open_failure_reason(const std::string& path);

}  // namespace stationspec::output

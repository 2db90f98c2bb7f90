/*
 * Decides whether differently written names lead to one file, so that a run can be refused when an
 * output would destroy an input or mix with another output. An existing regular file is identified
 * by the device and inode that stat gives, while a name still to be made is compared by the
 * resolved place it would take. The checks compare these identities and build a refusal that names
 * the file concerned, or return nothing. A folder listing made at the start can spare the look at
 * names it lacks; it may rule a name out but does not prove that one exists, and it stops counting
 * once retired.
 */
#include "output/file_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/quoted.h"
#include "io/staged_file.h"

namespace stationspec::output {

namespace {

// Borrows the sink from an OutputFileSet, so it must not outlive that set.
struct NamedOutput {
    const io::TextSink* sink;
    const char* kind;
};

// The order matters: time_step_file_among_outputs uses the same index here and in under_names,
// which open_output_files fills as spectrum, table, series.
std::array<NamedOutput, 3> outputs_of(const OutputFileSet& files) {
    return {NamedOutput{&files.model_spectrum, "model spectrum"}, NamedOutput{&files.spectral_table, "spectral table"},
            NamedOutput{&files.parameter_series, "wave parameter series"}};
}

using core::in_quotes;

std::string described(const NamedOutput& output) {
    return "the " + std::string(output.kind) + " file " + in_quotes(output.sink->name()) + " (channel " +
           std::to_string(output.sink->channel()) + ")";
}

// An output refused for a file it would destroy or mix, named by the file concerned.
core::Failure refused(const std::string& file, std::string message) {
    return {core::FailureKind::refused_alias, file, 0, std::move(message)};
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
    // stat follows symlinks, so a link and its target give the same pair, and so do two hard
    // links. An unreachable path gives the same empty result as a missing one, so callers cannot
    // tell the two apart.
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return FileIdentity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
}

namespace {

// The folder part of a path as written ("" for the working folder) and its own name.
std::pair<std::string_view, std::string_view> split_folder(std::string_view path) {
    // "out/a.eng" splits into "out/" and "a.eng". The slash stays with the folder, so that
    // "/a.eng" gives "/" and is not confused with the empty folder part of a plain "a.eng". Both
    // parts are views into the caller's characters and must not outlive them.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {{}, path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Every name in the folder; nothing when it cannot be read whole.
std::optional<std::unordered_set<std::string>> names_in(const std::string& folder) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return std::nullopt;
    std::unordered_set<std::string> names;
    // readdir returns null both at the end of the folder and on an error; errno, cleared first, is
    // what tells them apart. It is read before closedir, which may change it.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) names.emplace(entry->d_name);
    const bool whole = errno == 0;
    ::closedir(listing);
    // A partial listing would make existing files look absent, so it is dropped whole.
    if (!whole) return std::nullopt;
    return names;
}

}  // namespace

// Counts the paths by folder text first, then reads the folders that reach the threshold. "out/"
// and "./out/" count as two folders, since nothing is resolved here. A folder that cannot be read
// is left out, which makes may_exist answer true for its names.
ListedFolders::ListedFolders(std::span<const std::string> paths, std::size_t listed_from) {
    std::unordered_map<std::string_view, std::size_t> counts;
    for (const std::string& path : paths) ++counts[split_folder(path).first];
    for (const auto& [folder, count] : counts) {
        // With the default of 16, a folder named by 15 paths is not read and its names are looked
        // at one by one.
        if (count < listed_from) continue;
        if (std::optional<std::unordered_set<std::string>> names = names_in(std::string(folder))) {
            folders_.emplace(std::string(folder), std::move(*names));
        }
    }
}

// True means "look at it", not "it exists"; false is the answer that lets callers skip the look.
// Any doubt must therefore end in true.
bool ListedFolders::may_exist(std::string_view path) const {
    // The flag is atomic and the listing is not changed after construction, so threads may ask
    // while another retires it.
    if (retired_.load() || folders_.empty()) return true;
    const auto [folder, own] = split_folder(path);
    // "out/" names the folder itself, which exists.
    if (own.empty()) return true;
    // The folder is matched as written, so a name under another spelling of a listed folder is not
    // found here and counts as possibly there.
    const auto listed = folders_.find(std::string(folder));
    return listed == folders_.end() || listed->second.contains(std::string(own));
}

std::optional<FileIdentity> identity_of(const std::string& path, const ListedFolders* listed) {
    // An absent name gives the same empty result that a failed stat would.
    if (listed != nullptr && !listed->may_exist(path)) return std::nullopt;
    return identity_of(path);
}

std::optional<GuardedInput> guarded_input(std::string role, std::string path) {
    // Looked up before path is moved into the result below.
    std::optional<FileIdentity> file = identity_of(path);
    if (!file) return std::nullopt;
    return GuardedInput{std::move(role), std::move(path), *file};
}

// Takes the identity from the open descriptor itself, so it holds even when no name for the file
// can be found. A terminal or a pipe is no regular file and gives nothing.
std::optional<GuardedInput> answers_on_standard_input() {
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::error_code error;
    // The name serves the messages alone, so failing to read it is not an error and a plain label
    // stands in.
    std::string name = std::filesystem::read_symlink("/proc/self/fd/0", error).string();
    if (error || name.empty()) name = "(standard input)";
    return GuardedInput{"answers file on standard input", std::move(name),
                        FileIdentity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)}};
}

std::optional<core::Failure> output_over_input(std::span<const GuardedInput> inputs,
                                               std::span<const std::string> outputs, const ListedFolders* listed) {
    // With nothing to guard, the outputs are not looked at.
    if (inputs.empty()) return std::nullopt;
    for (const std::string& output : outputs) {
        const std::optional<FileIdentity> file = identity_of(output, listed);
        // An output that leads to no regular file yet cannot be an input, since each guarded input
        // had an identity when it was recorded.
        if (!file) continue;
        for (const GuardedInput& input : inputs) {
            if (input.file == *file) {
                return refused(output, "the output file " + in_quotes(output) + " is the " + input.role + " " +
                                           in_quotes(input.path) +
                                           " and would overwrite it; choose another output name");
            }
        }
    }
    return std::nullopt;
}

// Works like output_over_input, but on the two names that staging puts beside each output. The
// refusal is filed under the output, whose name the user can change, and the message tells which
// side file collides.
std::optional<core::Failure> staging_over_input(std::span<const GuardedInput> inputs,
                                                std::span<const std::string> outputs, const ListedFolders* listed) {
    if (inputs.empty()) return std::nullopt;
    for (const std::string& output : outputs) {
        // A name that is not there is no symlink to follow.
        const io::StagingNames names = listed != nullptr && !listed->may_exist(output)
                                           ? io::staging_names_beside(output)
                                           : io::staging_names(output);
        // The pairs point into names, which lives until the end of this pass of the outer loop.
        for (const auto& [name, what] : {std::pair{&names.part, "temporary file"}, std::pair{&names.lock, "lock"}}) {
            const std::optional<FileIdentity> file = identity_of(*name, listed);
            if (!file) continue;
            for (const GuardedInput& input : inputs) {
                if (input.file == *file) {
                    return refused(output, "the " + std::string(what) + " " + in_quotes(*name) +
                                               " of the output file " + in_quotes(output) + " is the " + input.role +
                                               " " + in_quotes(input.path) +
                                               ", which the run would remove or overwrite; choose another output name");
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<core::Failure> output_over_first_file(const std::string& input, std::span<const std::string> outputs,
                                                    const ListedFolders* listed) {
    // The input is looked at directly, without the listing.
    const std::optional<FileIdentity> input_file = identity_of(input);
    for (const std::string& output : outputs) {
        // Equal text is refused even when the input does not exist or is no regular file, cases
        // the identity test below lets through.
        if (output == input) {
            return refused(input,
                           "the output file " + in_quotes(input) +
                               " would overwrite the spectrum file of the same name; choose another output name");
        }
        // input_file has to be tested first: two empty optionals compare equal, so a missing input
        // would otherwise match every output still to be made.
        if (input_file && identity_of(output, listed) == input_file) {
            return refused(output, "the output file " + in_quotes(output) +
                                       " is another name for the first spectrum file " + in_quotes(input) +
                                       " and would overwrite it; choose another output name");
        }
    }
    return std::nullopt;
}

std::optional<core::Failure> outputs_sharing_a_file(const OutputFileSet& files, const ListedFolders* listed) {
    const std::array outputs = outputs_of(files);
    // Two names of an existing file, or of one still to be made, whose temporary files
    // beside it are then one file too.
    std::array<std::optional<FileIdentity>, 3> identities;
    // Two names of a file still to be made have no identity of their own yet, but their temporary
    // files already do once the sinks are open.
    std::array<std::optional<FileIdentity>, 3> staged;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        identities[k] = identity_of(outputs[k].sink->name(), listed);
        // Looked at without the listing, which was read before this run made its temporary files
        // and would report them absent.
        staged[k] = identity_of(outputs[k].sink->staged_name());
    }
    // Compares the pairs 0-1, 0-2 and 1-2. The leading test in each half keeps two empty
    // identities from counting as one file.
    for (std::size_t a = 0; a < outputs.size(); ++a) {
        for (std::size_t b = a + 1; b < outputs.size(); ++b) {
            if ((identities[a] && identities[a] == identities[b]) || (staged[a] && staged[a] == staged[b])) {
                return refused(outputs[b].sink->name(), described(outputs[a]) + " and " + described(outputs[b]) +
                                                            " are one file by two names, which would mix their "
                                                            "lines; choose another output name");
            }
        }
    }
    return std::nullopt;
}

std::optional<core::Failure> time_step_file_among_outputs(const std::string& input, const OutputFileSet& files) {
    const std::optional<FileIdentity> input_file = identity_of(input);
    // A name that leads to no regular file cannot be one of the identities recorded for the
    // outputs.
    if (!input_file) return std::nullopt;
    return time_step_file_among_outputs(input, *input_file, files);
}

std::optional<core::Failure> time_step_file_among_outputs(const std::string& input, const FileIdentity& input_file,
                                                          const OutputFileSet& files) {
    const std::array outputs = outputs_of(files);
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const NamedOutput& output = outputs[k];
        // under_names holds what each output name led to when the set was opened; an empty entry
        // equals no identity. A sink that is not open is passed over.
        if (output.sink->is_open() && files.under_names[k] == input_file) {
            return refused(input, "the time-step file " + in_quotes(input) + " is " + described(output) +
                                      " of this run, which has replaced its content; the run ends after the time "
                                      "steps written so far");
        }
    }
    return std::nullopt;
}

// An existing file is keyed by its two numbers with an empty place, a name still to be made by its
// place with both numbers zero, so the two kinds do not match each other. A stat that fails for
// any reason leads to the second kind.
std::optional<FileKey> FileKeys::key(const std::string& path) {
    struct stat status {};
    const bool absent = listed_ != nullptr && !listed_->may_exist(path);
    if (absent) return FileKey{0, 0, place_of_absent(path)};
    if (!path.empty() && !absent && ::stat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) return std::nullopt;
        return FileKey{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), {}};
    }
    return FileKey{0, 0, place_to_be(path, absent)};
}

// Remembers failures as well as results, so a folder that cannot be resolved is tried once. The
// returned reference stays valid as the map grows, because unordered_map does not move its
// elements.
const std::optional<std::filesystem::path>& FileKeys::canonical_folder(const std::filesystem::path& folder) {
    // The empty optional stored here remains if the resolving below fails.
    const auto [place, added] = folders_.try_emplace(folder.native());
    if (added) {
        std::error_code error;
        std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
        if (!error) place->second = std::move(canonical);
    }
    return place->second;
}

std::string FileKeys::place_of_absent(const std::string& path) {
    // A plain name (the listing holds "." and "..") is placed after its folder's place as
    // it is: the folder's place is found once, as the place of a name in it.
    const std::size_t slash = path.rfind('/');
    const std::size_t own = slash == std::string::npos ? 0 : slash + 1;
    const auto [folder, added] = absent_folders_.try_emplace(path.substr(0, own));
    if (added) {
        // The added "x" gives place_to_be a file name to work on and is then cut off again. With
        // the working folder "/work", "out/a.eng" asks for "out/x", gets "/work/out/x", keeps
        // "/work/out/" and returns "/work/out/a.eng". Passing true matters, since the made-up name
        // must not be looked at as a symlink.
        std::string place = place_to_be(folder->first + "x", true);
        place.pop_back();
        folder->second = std::move(place);
    }
    return folder->second + path.substr(own);
}

// Follows the links of the last name by hand, since its final target may not exist, then resolves
// the folder around it and joins the two.
std::string FileKeys::place_to_be(const std::string& path, bool absent) {
    namespace fs = std::filesystem;
    // Asked for once per FileKeys; an empty path records that it could not be found.
    if (!working_folder_) {
        std::error_code error;
        working_folder_ = fs::current_path(error);
        if (error) working_folder_ = fs::path();
    }
    // Without a working folder the text itself becomes the place, so just identical spellings
    // match.
    if (path.empty() || working_folder_->empty()) return path;
    std::error_code error;
    fs::path place = fs::path(path).is_absolute() ? fs::path(path) : *working_folder_ / path;
    // A name that is not there is no symlink.
    for (int links = 0; !absent && links < 40 && fs::is_symlink(fs::symlink_status(place, error)); ++links) {
        const fs::path target = fs::read_symlink(place, error);
        if (error) break;
        // A relative target counts from the folder of the link, not from the working folder.
        place = target.is_absolute() ? target : place.parent_path() / target;
    }
    const std::optional<fs::path>& folder = canonical_folder(place.parent_path());
    // If the folder cannot be resolved, the place is still tidied as text, so "/work/./a.eng" and
    // "/work/a.eng" agree.
    return (folder ? *folder / place.filename() : place).lexically_normal().string();
}

std::optional<core::Failure> paths_sharing_a_file(std::span<const std::string> paths, const ListedFolders* listed) {
    // By key, for the many stations' files of one run.
    std::map<FileKey, std::size_t> seen;
    FileKeys keys(listed);
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const std::optional<FileKey> key = keys.key(paths[k]);
        // Devices, pipes and folders have no key, so the same device may be named twice.
        if (!key) continue;
        // emplace leaves an earlier entry alone, so on a repeat it still holds the index of the
        // first path and the message can name both. "a.eng" and "./a.eng" meet here with one key.
        const auto [earlier, first] = seen.emplace(*key, k);
        if (!first) {
            return refused(paths[k], "the output files " + in_quotes(paths[earlier->second]) + " and " +
                                         in_quotes(paths[k]) +
                                         " are one file by two names, which would mix their lines; choose "
                                         "another output name");
        }
    }
    return std::nullopt;
}

std::string open_failure_reason(const std::string& path) {
    // Without waiting for a writer, should the name be a pipe.
    errno = 0;
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return std::strerror(errno != 0 ? errno : EINVAL);
    // A name that opens may still not read (a folder, say).
    char byte = 0;
    errno = 0;
    const ssize_t got = ::read(descriptor, &byte, 1);
    // Saved before close, which may change errno.
    const int read_error = errno;
    ::close(descriptor);
    // An empty file reads 0 bytes, which is no error, and so reaches the last message.
    if (got < 0) return std::strerror(read_error != 0 ? read_error : EIO);
    // Readable now: it could not be read a moment ago.
    return "it could not be read";
}

}  // namespace stationspec::output

#include "output/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace stationspec::output {

namespace {

struct NamedOutput {
    const text::TextSink* sink;
    const char* kind;
};

std::array<NamedOutput, 3> outputs_of(const OutputFileSet& files) {
    return {NamedOutput{&files.model_spectrum, "model spectrum"}, NamedOutput{&files.spectral_table, "spectral table"},
            NamedOutput{&files.parameter_series, "wave parameter series"}};
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

std::string described(const NamedOutput& output) {
    return "the " + std::string(output.kind) + " file " + quoted(output.sink->name()) + " (channel " +
           std::to_string(output.sink->channel()) + ")";
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return FileIdentity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
}

std::optional<std::string> output_over_first_file(const text::FixedName& input_name, const text::FixedName& eng_name,
                                                  const text::FixedName& txt_name, const text::FixedName& dat_name) {
    const std::string_view input = text::file_name_of(input_name);
    const std::optional<FileIdentity> input_file = identity_of(std::string(input));
    for (const text::FixedName* output_name : {&eng_name, &txt_name, &dat_name}) {
        const std::string_view output = text::file_name_of(*output_name);
        if (output == input) {
            return "the output file " + quoted(input) +
                   " would overwrite the spectrum file of the same name; choose another output name";
        }
        if (input_file && identity_of(std::string(output)) == input_file) {
            return "the output file " + quoted(output) + " is another name for the first spectrum file " +
                   quoted(input) + " and would overwrite it; choose another output name";
        }
    }
    return std::nullopt;
}

std::optional<std::string> outputs_sharing_a_file(const OutputFileSet& files) {
    const std::array outputs = outputs_of(files);
    std::array<std::optional<FileIdentity>, 3> identities;
    for (std::size_t k = 0; k < outputs.size(); ++k) identities[k] = identity_of(outputs[k].sink->name());
    for (std::size_t a = 0; a < outputs.size(); ++a) {
        for (std::size_t b = a + 1; b < outputs.size(); ++b) {
            if (identities[a] && identities[a] == identities[b]) {
                return described(outputs[a]) + " and " + described(outputs[b]) +
                       " are one file by two names, which would mix their lines; choose another output name";
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> time_step_file_among_outputs(const text::FixedName& input_name, const OutputFileSet& files) {
    const std::string input(text::file_name_of(input_name));
    const std::optional<FileIdentity> input_file = identity_of(input);
    if (!input_file) return std::nullopt;
    for (const NamedOutput& output : outputs_of(files)) {
        if (output.sink->is_open() && identity_of(output.sink->name()) == input_file) {
            return "the time-step file " + quoted(input) + " is " + described(output) +
                   " of this run, which has replaced its content; the run ends after the time steps written so far";
        }
    }
    return std::nullopt;
}

std::string open_failure_reason(const std::string& path) {
    // Without waiting for a writer, should the name be a pipe.
    errno = 0;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return std::strerror(errno != 0 ? errno : EINVAL);
    // A name that opens may still not read (a folder, say).
    char byte = 0;
    errno = 0;
    const ssize_t got = ::read(descriptor, &byte, 1);
    const int read_error = errno;
    ::close(descriptor);
    if (got < 0) return std::strerror(read_error != 0 ? read_error : EIO);
    // Readable now: it could not be read a moment ago.
    return "it could not be read";
}

}  // namespace stationspec::output

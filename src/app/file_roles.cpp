/*
 * Rewrites a finished message, putting a role such as "spectral table" in place of the channel
 * number before a file's name. It works on the text alone, with one search through the message for
 * each of the four roles, and leaves the numbers of other channels as they stand.
 */
#include "app/file_roles.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "input/spectrum_file.h"
#include "output/output_files.h"

namespace stationspec::app {

namespace {

struct Role {
    int channel;
    const char* name;
};

constexpr std::array<Role, 4> roles = {{{input::spectrum_channel, "time-step file"},
                                        {output::table_channel, "spectral table"},
                                        {output::model_spectrum_channel, "model spectrum file"},
                                        {output::series_channel, "parameter series"}}};

}  // namespace

std::string with_file_roles(std::string message, const std::vector<std::string>& list) {
    for (const Role& role : roles) {
        // The comma closes the number, so a search for channel 1 does not match inside "channel
        // 11, file".
        const std::string channel = "channel " + std::to_string(role.channel) + ", file \"";
        for (std::size_t at = message.find(channel); at != std::string::npos; at = message.find(channel, at)) {
            const std::size_t name_start = at + channel.size();
            const std::size_t name_end = message.find('"', name_start);
            if (name_end == std::string::npos) break;
            const std::string name = message.substr(name_start, name_end - name_start);
            std::string named = std::string(role.name) + " \"" + name + "\"";
            if (role.channel == input::spectrum_channel) {
                // The place counts from 1 and is that of the first equal path: in the list a.spc,
                // b.spc the second becomes time-step file 2 of the list. A name that is not in the
                // list keeps the plain role.
                const auto listed = std::find(list.begin(), list.end(), name);
                if (listed != list.end()) {
                    named = std::string(role.name) + " " + std::to_string(listed - list.begin() + 1) +
                            " of the list, \"" + name + "\"";
                }
            } else {
                named = "the " + named;
            }
            message.replace(at, name_end + 1 - at, named);
            // The search goes on after the inserted text, so a file name that itself holds the
            // pattern is not rewritten by this role again.
            at += named.size();
        }
    }
    return message;
}

}  // namespace stationspec::app

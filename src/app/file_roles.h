#pragma once
// Command-line messages name a file by what it is for ("time-step file 3 of the list",
// "the model spectrum file"), where the dialogue's messages name the legacy channel
// number ("channel 11, file ...") that its users know. The dialogue keeps its own words.
#include <string>
#include <vector>

namespace stationspec::app {

// The message with each "channel N, file "X"" of the series' channels put as the file's
// role; list is the series' files when it was given as a list (a file then is named by
// its place in it).
std::string with_file_roles(std::string message, const std::vector<std::string>& list);

}  // namespace stationspec::app

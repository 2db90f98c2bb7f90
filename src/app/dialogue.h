#pragma once
// The console dialogue: prompts written list-style, answers read free-form or as
// 30-character name lines. Every prompt reaches the console before its answer is read.
#include <cstdio>
#include <string_view>

#include "app/dialogue_names.h"
#include "core/time_stamp.h"
#include "engine/answer_rules.h"
#include "engine/settings.h"
#include "io/line_source.h"
#include "io/text_sink.h"

namespace stationspec::app {

// The channel numbers by which messages name the console's two sides.
inline constexpr int console_input_channel = 5;
inline constexpr int console_output_channel = 6;

struct Console {
    io::LineSource in;
    io::TextSink out;
};

void open_console(Console& console, std::FILE* in, std::FILE* out);

// The first file, the window, the step and the model spectrum file name. A step below one
// hour would name the same file again and again, so it ends the run here.
void ask_run_window(Console& console, engine::RunSettings& settings, DialogueNames& names);

// The station and the two depths (asked once, on the first file).
void ask_station(Console& console, engine::RunSettings& settings);

// The banner at the first match, the existing half-plane azimuth and the revised one.
void ask_revised_azimuth(Console& console, engine::RunSettings& settings);

void show_no_station_match(Console& console);

// A blank line and the next file name as shown: its 30 characters, trailing blanks included.
void show_next_name(Console& console, std::string_view shown_name);

}  // namespace stationspec::app

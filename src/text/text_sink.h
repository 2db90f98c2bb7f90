#pragma once
// Buffered text lines to an output file or to standard output. Every line ends in CR LF.
//
// Lines are gathered in the sink and handed to the file by flush (and when the gathered
// bytes grow large). An existing file that the sink was opened on is cut to nothing just
// before the first bytes are written to it, so that it then holds exactly this run's lines
// and keeps its earlier content when the run writes none.
#include <cstdio>
#include <string>
#include <string_view>

namespace stationspec::text {

struct TextSink {
    std::FILE* file = nullptr;  // null: lines stay in pending (tests look at them there)
    bool owns_file = false;     // closed by close_sink
    int channel = 0;            // the channel number that messages name
    std::string name;           // the file name that messages name
    std::string pending;        // bytes not yet handed to the file
    bool cut_before_first_write = false;
};

// Creates the file, or opens an existing one unchanged (it is cut at the first write).
// A file that can be neither ends the run with the reason, the channel and the name.
void open_sink(TextSink& sink, const std::string& path, int channel);

// A sink on an already open stream, such as standard output.
void open_stream_sink(TextSink& sink, std::FILE* stream, int channel, std::string_view name);

// Appends the characters of one line and CR LF.
void put_line(TextSink& sink, std::string_view characters);

// Hands every pending byte to the file; a failed write ends the run with the reason,
// the channel and the name.
void flush_sink(TextSink& sink);

// Flushes and closes; closing a sink that was never opened does nothing.
void close_sink(TextSink& sink);

}  // namespace stationspec::text

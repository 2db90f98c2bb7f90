#pragma once
// List-style console lines: one blank and a text, or one 15-column real field.
#include <string_view>

#include "io/text_sink.h"

namespace stationspec::format {

void write_list(io::TextSink& console, std::string_view text);
void write_list(io::TextSink& console, float value);

// The 15 columns that write_list gives a real (exactly 15 characters written to field).
void format_list_real(char* field, float value);

}  // namespace stationspec::format

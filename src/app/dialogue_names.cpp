#include "app/dialogue_names.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/failure.h"
#include "output/output_files.h"

namespace stationspec::app {

namespace {

// The three characters after the dot must lie inside the 30-character field.
constexpr int last_dot_position = format::name_length - 3;

[[noreturn]] void refuse_name(const format::FixedName& eng_name, const std::string& reason) {
    core::fail(core::FailureKind::refused_value,
               "the model spectrum file name \"" + path_of_field(eng_name) + "\" " + reason);
}

}  // namespace

std::optional<std::size_t> stamp_place_of_field(const format::FixedName& field) {
    // Positions below are 0-based; the rule counts them from 1.
    const std::string_view name = format::view_of(field);
    const std::size_t slash = name.rfind('/');
    const std::size_t search_from = slash == std::string_view::npos ? 0 : slash + 1;
    // The dot is looked for in the first 29 characters only; without one the name is
    // treated as if its dot stood at position 30.
    std::size_t dot = name.substr(0, format::name_length - 1).find('.', search_from);
    if (dot == std::string_view::npos) dot = format::name_length - 1;
    // The eight characters belong to the file's own name, never to the "/" or the folder.
    if (dot < search_from + 10) return std::nullopt;
    return dot - 10;
}

input::SeriesName series_name_of_field(const format::FixedName& field) {
    return input::SeriesName::spelled(std::string(format::view_of(field)), stamp_place_of_field(field), true);
}

std::string shown_name(const input::SeriesName& name) {
    std::string shown = name.text();
    if (shown.size() < std::size_t(format::name_length)) shown.resize(std::size_t(format::name_length), ' ');
    return shown;
}

std::string path_of_field(const format::FixedName& field) { return std::string(format::file_name_of(field)); }

void derive_output_names(const format::FixedName& eng_name, format::FixedName& txt_name, format::FixedName& dat_name) {
    // The naming rule of every output path, on the whole 30-character field: the three
    // characters after the dot must lie inside it.
    const std::string_view field = format::view_of(eng_name);
    const std::optional<std::size_t> dot = output::file_type_dot(field);
    if (!dot || int(*dot) + 1 > last_dot_position) {
        refuse_name(eng_name,
                    "needs a \".\" within its first 27 characters, after any folder part, as in \"out.eng\": "
                    "the spectral table and series files are named by putting \"txt\" and \"dat\" after it");
    }
    txt_name = format::make_name(output::with_file_type(field, *dot, "txt"));
    dat_name = format::make_name(output::with_file_type(field, *dot, "dat"));

    // A name that already has "txt" or "dat" after its dot would make two of the three
    // files one file, each run overwriting its own output.
    if (txt_name == eng_name || dat_name == eng_name) {
        const bool table = txt_name == eng_name;
        refuse_name(eng_name, std::string("already has \"") + (table ? "txt" : "dat") +
                                  "\" after its \".\", so it would also name the " +
                                  (table ? "spectral table" : "wave parameter series") +
                                  " file; choose another, such as one ending in \".eng\"");
    }
}

}  // namespace stationspec::app

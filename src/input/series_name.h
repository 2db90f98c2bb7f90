#pragma once
// The name of the time-step file a series reads next, and the names after it. A named
// series writes each step's stamp into its name: eight digits at a place fixed by the first
// name, the two minute digits after them left as they are. A list of files is read in its
// order, whatever the names.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/time_stamp.h"

namespace stationspec::input {

class SeriesName {
public:
    // A path of any length: the stamp goes in the ten characters before the first "." of
    // the file's own name (after the last "/"; its end when it has none).
    static SeriesName path(std::string path);
    // A name spelled by another rule: the stamp's eight digits at stamp_at of text (none:
    // no room). The file is the text, or with trimmed the text without the blanks around it.
    static SeriesName spelled(std::string text, std::optional<std::size_t> stamp_at, bool trimmed);
    // The first of the files; files must hold at least one.
    static SeriesName list(std::shared_ptr<const std::vector<std::string>> files);

    // The file to open; empty past the end of a list.
    const std::string& file() const { return file_; }
    // The name as spelled, before any trimming.
    const std::string& text() const { return text_; }
    // Writes the stamp into the name; false, and the name unchanged, when it has no room.
    // A list goes on to its next file, whatever the stamp.
    bool advance(core::TimeStamp stamp);

    bool in_list() const { return files_ != nullptr; }
    bool past_list_end() const { return files_ != nullptr && position_ >= files_->size(); }
    // The stamp the name's own digits give, where the stamp goes; none for a list, or where
    // they are not eight digits.
    std::optional<core::TimeStamp> own_stamp() const;

    // The names after this one, this one's stamp being stamp: each step's, up to the end
    // stamp (the first name beyond it included: its file is read to find that the window
    // has ended), until visit gives false or a name has no room for its stamp; a list's
    // next files whatever their stamps. Named series compare the stamps as numbers, as
    // their names carry them.
    void walk_after(core::TimeStamp stamp, std::int32_t step_hours, core::TimeStamp end_stamp,
                    const std::function<bool(const std::string& file)>& visit) const;
    // The same, at most count names.
    std::vector<std::string> names_after(core::TimeStamp stamp, std::int32_t step_hours, core::TimeStamp end_stamp,
                                         std::size_t count) const;

private:
    std::string text_;
    std::string file_;
    std::optional<std::size_t> stamp_at_;
    bool trimmed_ = false;
    std::shared_ptr<const std::vector<std::string>> files_;
    std::size_t position_ = 0;
};

// Where the path rule puts the stamp: ten characters before the first "." of the file's
// own name, or its end; none when that own name has fewer than ten characters there.
std::optional<std::size_t> stamp_place_of_path(const std::string& path);

}  // namespace stationspec::input

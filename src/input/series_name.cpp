/*
 * Keeps two spellings of one name: text_, in which the stamp digits are overwritten in place, and
 * file_, the name to open. Whether files_ is set decides which way advance, own_stamp and
 * walk_after go: through the shared list by position, or through the digits at stamp_at_. Looking
 * ahead leaves the name itself where it is, since it steps an index or a copy.
 */
#include "input/series_name.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace stationspec::input {

namespace {

std::string without_blanks_around(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::optional<std::size_t> stamp_place_of_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t own = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.find('.', own);
    if (dot == std::string::npos) dot = path.size();
    // Compared before subtracting, as the unsigned difference would wrap for a short name. For
    // "in/ab2020010112.spc", own is 3 and dot 15, so the place is 5.
    if (dot < own + 10) return std::nullopt;
    return dot - 10;
}

SeriesName SeriesName::path(std::string path) {
    SeriesName result;
    result.stamp_at_ = stamp_place_of_path(path);
    result.text_ = path;
    result.file_ = std::move(path);
    return result;
}

SeriesName SeriesName::spelled(std::string text, std::optional<std::size_t> stamp_at, bool trimmed) {
    SeriesName result;
    // Eight digits must fit: in a text of 12 characters place 4 stays, while 5 is dropped and
    // advance then returns false.
    if (stamp_at && *stamp_at + 8 > text.size()) stamp_at.reset();
    result.stamp_at_ = stamp_at;
    result.trimmed_ = trimmed;
    result.file_ = trimmed ? without_blanks_around(text) : text;
    result.text_ = std::move(text);
    return result;
}

SeriesName SeriesName::list(std::shared_ptr<const std::vector<std::string>> files) {
    SeriesName result;
    result.file_ = files->front();
    result.text_ = result.file_;
    result.files_ = std::move(files);
    return result;
}

bool SeriesName::advance(core::TimeStamp stamp) {
    if (files_ != nullptr) {
        // Stops at size(), so further calls keep giving an empty name.
        if (position_ < files_->size()) ++position_;
        file_ = position_ < files_->size() ? (*files_)[position_] : std::string();
        text_ = file_;
        return true;
    }
    if (!stamp_at_) return false;
    const std::array<char, 8> digits = core::stamp_digits(stamp);
    std::copy(digits.begin(), digits.end(), text_.begin() + std::ptrdiff_t(*stamp_at_));
    // Trimmed afresh from text_, whose blanks stay so that stamp_at_ still points at the digits.
    file_ = trimmed_ ? without_blanks_around(text_) : text_;
    return true;
}

std::optional<core::TimeStamp> SeriesName::own_stamp() const {
    if (files_ != nullptr || !stamp_at_) return std::nullopt;
    const char* first = text_.data() + *stamp_at_;
    core::TimeStamp stamp = 0;
    const auto read = std::from_chars(first, first + 8, stamp);
    // from_chars also succeeds on fewer characters, stopping at the first one that is no digit,
    // hence the check of the end pointer.
    if (read.ec != std::errc{} || read.ptr != first + 8) return std::nullopt;
    return stamp;
}

void SeriesName::walk_after(core::TimeStamp stamp, std::int32_t step_hours, core::TimeStamp end_stamp,
                            const std::function<bool(const std::string& file)>& visit) const {
    if (files_ != nullptr) {
        for (std::size_t k = position_ + 1; k < files_->size(); ++k) {
            if (!visit((*files_)[k])) return;
        }
        return;
    }
    SeriesName name = *this;
    // Tests the stamp before it is stepped, which lets one name beyond end_stamp through.
    while (stamp <= end_stamp) {
        stamp = core::advance_stamp(core::split_stamp(stamp), step_hours);
        if (!name.advance(stamp) || !visit(name.file())) return;
    }
}

std::vector<std::string> SeriesName::names_after(core::TimeStamp stamp, std::int32_t step_hours,
                                                 core::TimeStamp end_stamp, std::size_t count) const {
    std::vector<std::string> names;
    // The callback adds a name before it compares with count, so zero has to end here.
    if (count == 0) return names;
    walk_after(stamp, step_hours, end_stamp, [&](const std::string& file) {
        names.push_back(file);
        return names.size() < count;
    });
    return names;
}

}  // namespace stationspec::input

/*
 * Holds a text file in memory and hands it out piece by piece, as words, line heads or lines, with
 * the line number kept for messages. The readers share one cursor, which moves forward only, and
 * return views into the stored text that are valid as long as the object and its text are. The
 * static functions as_number and as_whole convert a word without touching the cursor and return
 * nothing when it is not entirely a number.
 */
#include "formats/text_tokens.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/failure.h"
#include "core/quoted.h"

namespace stationspec::formats {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

TextTokens::TextTokens(const std::string& path) : path_(path) {
    // Binary mode leaves carriage returns in the text, where they count as blanks.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        core::fail(core::FailureKind::cannot_open,
                   "cannot open " + core::in_quotes(path) + ": " + std::strerror(errno));
    }
    std::ostringstream whole;
    whole << file.rdbuf();
    if (file.bad()) core::fail(core::FailureKind::read_error, "cannot read " + core::in_quotes(path));
    text_ = std::move(whole).str();
}

// This is the one place where the cursor passes a newline, and so where line_ is counted. The
// other readers stop before the newline or refuse to cross it.
void TextTokens::skip_blanks() {
    while (at_ < text_.size() && is_blank(text_[at_])) {
        if (text_[at_] == '\n') ++line_;
        ++at_;
    }
}

std::int64_t TextTokens::line() const {
    // The line the next word starts on.
    std::int64_t line = line_;
    // Looks ahead without moving the cursor. After a line has been read to its end, the answer is
    // therefore the line of the next word, not the one just read.
    for (std::size_t k = at_; k < text_.size() && is_blank(text_[k]); ++k) {
        if (text_[k] == '\n') ++line;
    }
    return line;
}

bool TextTokens::at_end() {
    skip_blanks();
    return at_ >= text_.size();
}

std::optional<std::string_view> TextTokens::word() {
    skip_blanks();
    if (at_ >= text_.size()) return std::nullopt;
    const std::string_view text(text_);
    if (text[at_] == '\'') {
        const std::size_t close = text.find('\'', at_ + 1);
        const std::size_t newline = text.find('\n', at_ + 1);
        // A quote that closes on a later line counts as unclosed, which also keeps newlines from
        // slipping past the line count.
        if (close == std::string_view::npos || close > newline) fail("a quoted name has no closing quote");
        const std::string_view name = text.substr(at_ + 1, close - at_ - 1);
        at_ = close + 1;
        return name;
    }
    const std::size_t first = at_;
    // The first character is taken unconditionally, so a leading sign belongs to its number and
    // at_ - 1 below stays within the word.
    ++at_;
    while (at_ < text.size() && !is_blank(text[at_]) && text[at_] != '\'') {
        // A sign after a digit or a point (not after an exponent's letter) starts a number
        // that a fixed-width field ran into this one.
        const char c = text[at_];
        // 12.5-3.0 is split into 12.5 and -3.0, while 1.0E-05 stays whole because its sign follows
        // a letter.
        if ((c == '-' || c == '+') && (is_digit(text[at_ - 1]) || text[at_ - 1] == '.')) break;
        ++at_;
    }
    return text.substr(first, at_ - first);
}

// Unlike word(), the head ends at a blank alone: quotes and signs inside it do not split it.
std::optional<std::string_view> TextTokens::line_head(char comment) {
    while (true) {
        skip_blanks();
        if (at_ >= text_.size()) return std::nullopt;
        if (text_[at_] == comment) {
            rest_of_line();
            continue;
        }
        const std::string_view text(text_);
        const std::size_t first = at_;
        while (at_ < text.size() && !is_blank(text[at_])) ++at_;
        const std::string_view head = text.substr(first, at_ - first);
        rest_of_line();
        return head;
    }
}

std::optional<std::string_view> TextTokens::next_line(char comment) {
    while (true) {
        skip_blanks();
        if (at_ >= text_.size()) return std::nullopt;
        const std::string_view line = rest_of_line();
        // The line has at least one character, because skip_blanks stopped on one that is not
        // blank. Leading blanks are gone, but trailing ones remain.
        if (line.front() != comment) return line;
    }
}

std::string_view TextTokens::rest_of_line() {
    const std::string_view text(text_);
    const std::size_t newline = text.find('\n', at_);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    const std::string_view rest = text.substr(at_, end - at_);
    // Stops on the newline rather than after it, leaving it for skip_blanks to count.
    at_ = end;
    return rest;
}

void TextTokens::fail(const std::string& what) const { fail_at(line(), what); }

void TextTokens::fail_at(std::int64_t line, const std::string& what) const {
    // The kind of failure depends on whether anything but blanks is left after the cursor, not on
    // the line that was passed in.
    const bool ended = at_ >= text_.size() || text_.find_first_not_of(" \t\r\n\f\v", at_) == std::string::npos;
    core::fail(core::Failure{ended ? core::FailureKind::end_of_file : core::FailureKind::malformed_value, path_, line,
                             core::in_quotes(path_) + " line " + std::to_string(line) + ": " + what});
}

// The whole word must be a number: 1.5D+02 is read as 150, while 12abc gives nothing.
std::optional<double> TextTokens::as_number(std::string_view word) {
    if (word.empty()) return std::nullopt;
    // Fortran's exponent letters D and Q are E's.
    std::string text(word);
    for (char& c : text) {
        if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'E';
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old value would be mistaken
    // for a new error.
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (end != begin + text.size() || errno == ERANGE) return std::nullopt;
    // strtod takes "nan", "inf" and hexadecimal numbers, which no writer of these files writes.
    for (char c : text) {
        if (!(is_digit(c) || c == '.' || c == '-' || c == '+' || c == 'E' || c == 'e')) return std::nullopt;
    }
    return value;
}

std::optional<long long> TextTokens::as_whole(std::string_view word) {
    long long value = 0;
    const char* begin = word.data();
    // from_chars accepts a minus sign but no plus, so a leading plus is stepped over.
    if (!word.empty() && word.front() == '+') ++begin;
    const auto [end, error] = std::from_chars(begin, word.data() + word.size(), value);
    // Refuses a number too large for long long, and also 12.5, where the conversion stops at the
    // point.
    if (error != std::errc() || end != word.data() + word.size() || begin == end) return std::nullopt;
    return value;
}

double TextTokens::number(const std::string& what) {
    // Taken before word() moves the cursor, so that the message names the line of the word itself.
    const std::int64_t at = line();
    const std::optional<std::string_view> next = word();
    if (!next) fail_at(at, "the file ends where " + what + " was expected");
    const std::optional<double> value = as_number(*next);
    if (!value) fail_at(at, core::in_quotes(*next) + " where " + what + " was expected");
    return *value;
}

long long TextTokens::whole(const std::string& what) {
    const std::int64_t at = line();
    const std::optional<std::string_view> next = word();
    if (!next) fail_at(at, "the file ends where " + what + " was expected");
    const std::optional<long long> value = as_whole(*next);
    if (!value) fail_at(at, core::in_quotes(*next) + " where " + what + " was expected");
    return *value;
}

}  // namespace stationspec::formats

/*
 * Reads a two-dimensional SWAN spectral file whole, in the constructor of SwanText, and checks it
 * on the way. The header fills the locations, frequencies and directions and settles the unit
 * conversion; read_step then reads one dated step after another until the words run out. The
 * parsing is strictly sequential: the helpers share one TextTokens cursor, so the order of calls
 * has to follow the layout of the file. A fault in the header or the first step is thrown, while a
 * later one is stored and the complete steps before it are kept.
 */
#include "formats/swan_text.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "core/quoted.h"
#include "formats/point_file.h"
#include "formats/text_tokens.h"
#include "netcdf/half_plane.h"

namespace stationspec::formats {

namespace {

// The blank-separated words of a line.
std::vector<std::string_view> words_of(std::string_view line) {
    // A carriage return counts as a blank, so lines that end in CR LF give no stray last word. An
    // empty line gives no words.
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string_view::npos) break;
        const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// The words that TextTokens hands out are views into its text, so none of them may be kept beyond
// the reset at the end of the constructor. What has to last is copied into numbers, stations and
// steps.
class SwanText final : public PointFile {
public:
    explicit SwanText(const std::string& path) : PointFile(path, "SWAN spectral text") {
        tokens_.emplace(path);
        const std::optional<std::string_view> title = head();
        if (!title || *title != "SWAN") tokens_->fail("expected the header line SWAN");
        std::optional<std::string_view> keyword = head();
        // Comparing an empty optional with a word gives false, so a file that ends early takes the
        // failing branch here and at the later keyword tests.
        if (keyword == "TIME") {
            // The line is noted before the value is read, because afterwards line() would give
            // that of the next word. The same pattern recurs wherever fail_at is used with a saved
            // line.
            const std::int64_t at = tokens_->line();
            const std::optional<long long> coding = whole_head("the time coding option");
            if (*coding != 1) {
                tokens_->fail_at(
                    at, "time coding option " + std::to_string(*coding) + ": expected 1 (dates as yyyymmdd.hhmmss)");
            }
            keyword = head();
        } else {
            tokens_->fail("a stationary file without TIME: expected TIME, for a series of dated spectra");
        }
        if (keyword == "LONLAT" || keyword == "LOCATIONS") {
            // The stations' longitude and latitude then hold x and y in metres, and positions_ is
            // what tells the two apart.
            if (keyword == "LOCATIONS") positions_ = Positions::metres;
            read_locations(*keyword);
        } else {
            expected_keyword(keyword, "LONLAT or LOCATIONS");
        }
        keyword = head();
        if (keyword != "AFREQ" && keyword != "RFREQ") expected_keyword(keyword, "AFREQ or RFREQ");
        const long long nf = count("frequencies", 1000);
        for (long long i = 0; i < nf; ++i) frequencies_.push_back(float(number_head("frequency")));
        const std::int64_t after_frequencies = tokens_->line();
        keyword = head();
        // QUANT directly after the frequencies means that the file has no direction axis, which
        // deserves a clearer message than a missing keyword.
        if (keyword == "QUANT") {
            tokens_->fail_at(after_frequencies,
                             "a one-dimensional SWAN file (spectra by frequency alone, no NDIR or CDIR): expected a "
                             "two-dimensional spectral file");
        }
        if (keyword != "NDIR" && keyword != "CDIR") expected_keyword(keyword, "NDIR or CDIR");
        const bool cartesian = keyword == "CDIR";
        going_to_ = cartesian;
        const long long nd = count("directions", 3600);
        // The limits on the three counts keep this product at 3.6e12 or less, which fits a long
        // long. It is checked before any step allocates its energy.
        if (nf * nd * static_cast<long long>(stations_.size()) > most_values_per_step) {
            tokens_->fail(std::to_string(nf * nd * static_cast<long long>(stations_.size())) + " values a time (" +
                          std::to_string(stations_.size()) + " locations of " + std::to_string(nf) + " by " +
                          std::to_string(nd) + "): expected at most " + std::to_string(most_values_per_step));
        }
        const std::int64_t directions_line = tokens_->line();
        // Keeps the directions as the file writes them, so that a fault can be reported in the
        // file's own numbers and not in the converted ones.
        std::vector<double> shown;
        for (long long k = 0; k < nd; ++k) {
            const double direction = number_head("direction");
            shown.push_back(direction);
            // Cartesian directions go to, counter-clockwise from east: nautical ones come from,
            // clockwise from north.
            directions_from_.push_back(cartesian ? 270.0 - direction : direction);
        }
        if (const std::optional<core::Failure> fault = netcdf::direction_axis_fault(directions_from_, shown)) {
            tokens_->fail_at(directions_line, "the directions make no grid: " + fault->message);
        }
        keyword = head();
        if (keyword != "QUANT") expected_keyword(keyword, "QUANT");
        const std::int64_t quantities_line = tokens_->line();
        const long long quantities = count("quantities", 100);
        if (quantities != 1) {
            tokens_->fail_at(quantities_line,
                             std::to_string(quantities) + " quantities: expected 1, the spectrum's VaDens or EnDens");
        }
        const std::int64_t quantity_line = tokens_->line();
        const std::optional<std::string_view> quantity = head();
        if (quantity == "VaDens") {
            // A density per degree is multiplied by the degrees in a radian, about 57.3, to become
            // one per radian.
            per_radian_ = 180.0 / std::numbers::pi;
        } else if (quantity == "EnDens") {
            // Also divides by rho g, 1025 x 9.81 = 10055.25, so the whole multiplier is about
            // 0.0057.
            per_radian_ = 180.0 / std::numbers::pi / (sea_water_density * gravity);
            format_ = "SWAN spectral text, energy divided by rho g (rho = 1025 kg/m3, g = 9.81 m/s2)";
        } else {
            tokens_->fail_at(quantity_line,
                             "unknown QUANT " + core::in_quotes(quantity.value_or("")) + ": expected VaDens or EnDens");
        }
        // Both lines have to be consumed, so that the cursor stands on the first date when the
        // steps begin. The exception value must at least be a number.
        head();  // the unit
        number_head("the exception value");

        while (!tokens_->at_end()) {
            try {
                read_step();
            } catch (const core::RunFailure& failure) {
                // With no complete step there is nothing to offer, so the failure goes to the
                // caller. Otherwise it is kept beside the steps already read, and reading stops,
                // since the cursor may stand in the middle of a block.
                if (times_.empty()) throw;
                fault_ = failure.failure();
                break;
            }
        }
        // Frees the file's text, which the finished object no longer needs.
        tokens_.reset();
    }

private:
    // Takes the first word of the next line that is neither blank nor a $ comment and drops the
    // rest of that line.
    std::optional<std::string_view> head() { return tokens_->line_head('$'); }

    [[noreturn]] void expected_keyword(const std::optional<std::string_view>& found, const std::string& expected) {
        if (!found) tokens_->fail("the file ends where " + expected + " was expected");
        tokens_->fail_at(tokens_->line() - 1, core::in_quotes(*found) + " where " + expected + " was expected");
    }

    // Returns an optional that holds a value whenever it returns at all, since both failures
    // throw; count and the constructor therefore dereference it unchecked.
    std::optional<long long> whole_head(const std::string& what) {
        const std::int64_t at = tokens_->line();
        const std::optional<std::string_view> word = head();
        if (!word) tokens_->fail_at(at, "the file ends where " + what + " was expected");
        const std::optional<long long> value = TextTokens::as_whole(*word);
        if (!value) tokens_->fail_at(at, core::in_quotes(*word) + " where " + what + " was expected");
        return value;
    }

    double number_head(const std::string& what) {
        const std::int64_t at = tokens_->line();
        const std::optional<std::string_view> word = head();
        if (!word) tokens_->fail_at(at, "the file ends where " + what + " was expected");
        const std::optional<double> value = TextTokens::as_number(*word);
        if (!value) tokens_->fail_at(at, core::in_quotes(*word) + " where " + what + " was expected");
        return *value;
    }

    // The caller gives the upper limit, which bounds how much a wrong number in the file can make
    // the reader loop or allocate.
    long long count(const std::string& what, long long most) {
        const std::int64_t at = tokens_->line();
        const long long value = *whole_head("the number of " + what);
        if (value < 1 || value > most) {
            tokens_->fail_at(at, std::to_string(value) + " " + what + ": expected 1 to " + std::to_string(most));
        }
        return value;
    }

    void read_locations(std::string_view keyword) {
        const long long n = count("locations", 1000000);
        for (long long p = 0; p < n; ++p) {
            const std::int64_t at = tokens_->line();
            // The whole line is needed here, not just its head, because both coordinates stand on
            // it. Words after the second are ignored.
            const std::optional<std::string_view> line = tokens_->next_line('$');
            if (!line) tokens_->fail_at(at, "the file ends where location " + std::to_string(p + 1) + " was expected");
            const std::vector<std::string_view> words = words_of(*line);
            const std::optional<double> x = words.size() >= 2 ? TextTokens::as_number(words[0]) : std::nullopt;
            const std::optional<double> y = words.size() >= 2 ? TextTokens::as_number(words[1]) : std::nullopt;
            if (!x || !y) {
                tokens_->fail_at(at, core::in_quotes(*line) + " where location " + std::to_string(p + 1) + " of " +
                                         std::to_string(n) + " (two numbers, after " + std::string(keyword) +
                                         ") was expected");
            }
            netcdf::Station station;
            // Indices count from 1, in the order of the file.
            station.index = int(p + 1);
            station.longitude = *x;
            station.latitude = *y;
            station.depth = float(no_value);
            stations_.push_back(station);
        }
    }

    // Reads one date and a block for each location. The step is built in a local variable and
    // stored at the very end, so a failure on the way leaves times_ and steps_ as they were.
    void read_step() {
        const std::int64_t at = tokens_->line();
        const std::optional<std::string_view> date = head();
        netcdf::CalendarHour hour;
        const std::size_t point = date ? date->find('.') : std::string_view::npos;
        // The point must be the ninth character and the word 15 long: 8 digits, the point and 6
        // digits. A missing word takes the same path, since its position is npos.
        const std::optional<long long> day = point == 8 ? TextTokens::as_whole(date->substr(0, 8)) : std::nullopt;
        const std::optional<long long> time =
            point == 8 && date->size() == 15 ? TextTokens::as_whole(date->substr(9)) : std::nullopt;
        if (!day || !time) {
            tokens_->fail_at(at, core::in_quotes(date.value_or("")) + " where a date yyyymmdd.hhmmss was expected");
        }
        // 20240315.060000 gives the day 20240315, split into 2024, 3 and 15, and the time 60000,
        // whose quotient by 10000 is hour 6. The remainder holds minutes and seconds and must be
        // 0.
        hour.year = std::int32_t(*day / 10000);
        hour.month = std::int32_t(*day / 100 % 100);
        hour.day = std::int32_t(*day % 100);
        hour.hour = std::int32_t(*time / 10000);
        if (hour.month < 1 || hour.month > 12 || hour.day < 1 || hour.day > 31 || *time % 10000 != 0 ||
            hour.hour > 23) {
            tokens_->fail_at(at, core::in_quotes(*date) + " is not a date yyyymmdd.hhmmss of a whole hour");
        }
        // Times must rise strictly, so a repeated date is refused too.
        if (!times_.empty() && hour.hours_since_1970() <= times_.back().hour.hours_since_1970()) {
            tokens_->fail_at(
                at, "the time " + netcdf::describe(hour) + " does not follow " + netcdf::describe(times_.back().hour));
        }
        const std::size_t nf = frequencies_.size();
        const std::size_t nd = directions_from_.size();
        const std::size_t np = stations_.size();
        Step step;
        // Starting from zeros lets ZERO and NODATA skip their location without writing to it.
        step.energy.assign(np * nf * nd, 0.0f);
        step.points.resize(np);
        for (std::size_t p = 0; p < np; ++p) {
            const std::string location = "location " + std::to_string(p + 1) + " of " + std::to_string(np);
            const std::int64_t block_line = tokens_->line();
            const std::optional<std::string_view> block = head();
            if (!block)
                tokens_->fail_at(block_line,
                                 "the file ends where FACTOR, ZERO or NODATA of " + location + " was expected");
            if (*block == "ZERO") continue;
            if (*block == "NODATA") {
                // The energy stays zero as for ZERO, but the whole grid of cells is counted as
                // missing, which is how the two remain distinguishable.
                step.points[p].fills = std::int64_t(nf * nd);
                continue;
            }
            if (*block != "FACTOR") {
                tokens_->fail_at(block_line, core::in_quotes(*block) + " where FACTOR, ZERO or NODATA of " + location +
                                                 " was expected");
            }
            const double factor = number_head("the factor of " + location);
            // Energy runs by location, then frequency, then direction. With 30 frequencies and 36
            // directions, the third location starts at 2 x 1080 = 2160.
            float* energy = step.energy.data() + p * nf * nd;
            for (std::size_t i = 0; i < nf; ++i) {
                for (std::size_t k = 0; k < nd; ++k) {
                    const std::int64_t value_line = tokens_->line();
                    // Values are taken word by word, so line breaks inside a block do not matter.
                    // If there are too few, the next keyword is met here and refused; if too many,
                    // the surplus is met where the next keyword or date should be.
                    const std::optional<std::string_view> word = tokens_->word();
                    const std::string what = "value " + std::to_string(k + 1) + " of frequency " +
                                             std::to_string(i + 1) + " (" + std::to_string(nd) +
                                             " whole numbers a line, " + std::to_string(nf) + " lines) of " + location;
                    if (!word) tokens_->fail_at(value_line, "the file ends where " + what + " was expected");
                    const std::optional<long long> value = TextTokens::as_whole(*word);
                    if (!value) {
                        tokens_->fail_at(value_line, core::in_quotes(*word) + " where " + what +
                                                         " was expected (a block with the wrong count of values?)");
                    }
                    // The product is formed in double and rounded to float once. The number 1000
                    // with factor 0.001 in VaDens gives about 57.3 per radian.
                    energy[i * nd + k] = float(double(*value) * factor * per_radian_);
                }
            }
        }
        // The two lists grow together, so a time and its step share one index.
        times_.push_back({hour.stamp(), hour});
        steps_.push_back(std::move(step));
    }

    // The file's words while it is read; let go once it is.
    std::optional<TextTokens> tokens_;
    double per_radian_ = 1.0;
};

}  // namespace

// Expects SWAN as a whole word after any blanks, so SWANSEA does not match. A start that ends
// right after the four letters does.
bool looks_like_swan_text(std::string_view start) {
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    const std::string_view rest = start.substr(first);
    return rest.starts_with("SWAN") &&
           (rest.size() == 4 || rest[4] == ' ' || rest[4] == '\t' || rest[4] == '\r' || rest[4] == '\n');
}

std::unique_ptr<PointSpectra> open_swan_text(const std::string& path) { return std::make_unique<SwanText>(path); }

}  // namespace stationspec::formats

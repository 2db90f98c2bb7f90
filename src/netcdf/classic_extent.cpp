/*
 * Walks the header of a classic NetCDF file field by field and works out the offset at which its
 * declared data end. HeaderReader delivers big-endian numbers through a buffer and remembers a
 * failed read. read_classic_layout takes the lists in the order the format stores them
 * (dimensions, file attributes, variables) and checks declared counts and lengths against the
 * bytes left before acting on them. classic_file_fault compares the result with the file's size
 * and words the failure. Sums and products of header numbers saturate, so a huge declared size
 * stays larger than a real file instead of wrapping to a small one.
 */
#include "netcdf/classic_extent.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <vector>

#include "core/quoted.h"

namespace stationspec::netcdf {

namespace {

constexpr std::uint32_t dimension_tag = 0x0A;
constexpr std::uint32_t variable_tag = 0x0B;
constexpr std::uint32_t attribute_tag = 0x0C;
constexpr std::uint64_t streaming = 0xFFFFFFFFull;
constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    // Dividing first finds the overflow without causing it; the test of a keeps the division from
    // zero.
    if (a != 0 && b > saturated / a) return saturated;
    return a * b;
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) { return a > saturated - b ? saturated : a + b; }

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. The top three values would wrap when 3
// is added, so they saturate.
std::uint64_t padded_to_four(std::uint64_t bytes) { return bytes > saturated - 3 ? saturated : (bytes + 3) / 4 * 4; }

// The bytes of one value of a classic type; 0 for none.
std::uint64_t type_size(std::uint32_t type) {
    switch (type) {
        case 1:  // byte
        case 2:  // char
        case 7:  // unsigned byte
            return 1;
        case 3:  // short
        case 8:  // unsigned short
            return 2;
        case 4:  // int
        case 5:  // float
        case 9:  // unsigned int
            return 4;
        case 6:   // double
        case 10:  // 64-bit int
        case 11:  // unsigned 64-bit int
            return 8;
        default:
            // Callers must refuse a size of 0, since a product with it would pass the size checks.
            return 0;
    }
}

// The header's big-endian fields, read from the start of the file as they come.
class HeaderReader {
public:
    explicit HeaderReader(const std::string& path) : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~HeaderReader() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    // The object owns the descriptor; a copy would close it a second time.
    HeaderReader(const HeaderReader&) = delete;
    HeaderReader& operator=(const HeaderReader&) = delete;

    // Callers must ask this after reading, since number() still returns a value when the file has
    // ended.
    bool good() const { return descriptor_ >= 0 && !failed_; }
    // The bytes read or skipped so far.
    std::uint64_t position() const { return std::uint64_t(offset_) - std::uint64_t(end_ - at_); }

    // The first byte ends up highest: 0x43, 0x44, 0x46 give 0x434446. The result has room for 8
    // bytes at most.
    std::uint64_t number(std::size_t bytes) {
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < bytes; ++k) value = value << 8 | byte();
        return value;
    }
    // Within the buffer only at_ moves. A longer skip adds the rest to offset_ and empties the
    // buffer, so the next byte() reads from the new place: with 20 bytes buffered, offset_ at 100
    // and 50 to skip, offset_ becomes 130. A skip past the file's end is noticed at the next read,
    // not here.
    void skip(std::uint64_t bytes) {
        if (bytes > std::uint64_t(std::numeric_limits<off_t>::max()) - std::uint64_t(offset_)) {
            failed_ = true;
            return;
        }
        const std::uint64_t buffered = std::uint64_t(end_ - at_);
        if (bytes <= buffered) {
            at_ += bytes;
            return;
        }
        offset_ += off_t(bytes - buffered);
        at_ = end_ = 0;
    }

private:
    unsigned char byte() {
        if (at_ == end_) {
            // The end of the file and a read error both count as failure, and failed_ is not
            // reset. A short read is no failure, since end_ takes the count that came.
            const ssize_t got = failed_ ? -1 : ::pread(descriptor_, buffer_, sizeof buffer_, offset_);
            if (got <= 0) {
                failed_ = true;
                return 0;
            }
            offset_ += off_t(got);
            at_ = 0;
            end_ = std::size_t(got);
        }
        return buffer_[at_++];
    }

    int descriptor_;
    bool failed_ = false;
    // The file offset just past the buffered bytes, where the next pread starts.
    off_t offset_ = 0;
    unsigned char buffer_[65536] = {};
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

}  // namespace

// Leaves both fields of the result empty for a file that cannot be opened or does not start with a
// known classic signature, so a file of fewer than four bytes is not reported as damaged.
ClassicLayout read_classic_layout(const std::string& path, std::uint64_t file_size) {
    ClassicLayout layout;
    HeaderReader header(path);
    // Any read past the file's end makes the header one cut short, whatever it was read for.
    const auto fault = [&](std::string why) {
        layout.fault = header.good() ? std::move(why) : "is cut short";
        return layout;
    };
    if (!header.good()) return layout;
    if (header.number(3) != 0x434446) return layout;  // "CDF"
    const std::uint64_t version = header.number(1);
    if (version != 1 && version != 2 && version != 5) return layout;
    // Counts and lengths are 64-bit in CDF-5, offsets 64-bit from CDF-2 on.
    const std::size_t count_bytes = version == 5 ? 8 : 4;
    const std::size_t offset_bytes = version == 1 ? 4 : 8;
    const std::uint64_t records = header.number(count_bytes);
    const bool streamed = version != 5 && records == streaming;

    // What the header says it holds next must lie inside the file.
    const auto fits = [&](std::uint64_t count, std::uint64_t bytes_each) {
        // With 40 bytes of a 100-byte file read, 6 entries of 12 bytes need 72 and are refused, as
        // 60 are left. The min keeps the subtraction from wrapping if the position lies past
        // file_size.
        return header.good() &&
               saturating_product(count, bytes_each) <= file_size - std::min(file_size, header.position());
    };
    const auto beyond = [&](const char* what) {
        return std::string("declares ") + what + " beyond the file's " + std::to_string(file_size) + " bytes";
    };
    const auto name = [&]() -> bool {
        const std::uint64_t length = header.number(count_bytes);
        // The length is checked before the skip, so a false one cannot carry the reader past the
        // end. Names are stored padded: a length of 5 skips 8 bytes.
        if (length > 256 || !fits(padded_to_four(length), 1)) return false;
        header.skip(padded_to_four(length));
        return true;
    };
    const auto attributes = [&]() -> std::optional<std::string> {
        const std::uint32_t tag = std::uint32_t(header.number(4));
        const std::uint64_t count = header.number(count_bytes);
        // An absent list is written as tag 0 with count 0; a zero tag with entries is refused.
        if (tag != attribute_tag && !(tag == 0 && count == 0)) return "holds no list of attributes where one belongs";
        if (!fits(count, 12)) return beyond("attributes");
        for (std::uint64_t a = 0; a < count && header.good(); ++a) {
            if (!name()) return beyond("an attribute's name");
            const std::uint64_t size = type_size(std::uint32_t(header.number(4)));
            if (size == 0) return "gives an attribute of no known type";
            // Three shorts take 6 bytes and are stored in 8; without the padding the next field
            // would be read from the wrong place.
            const std::uint64_t bytes = padded_to_four(saturating_product(header.number(count_bytes), size));
            if (!fits(bytes, 1)) return beyond("an attribute's values");
            header.skip(bytes);
        }
        return std::nullopt;
    };

    // Kept in declared order, because variables name their dimensions by position in this list.
    std::vector<std::uint64_t> lengths;
    {
        const std::uint32_t tag = std::uint32_t(header.number(4));
        const std::uint64_t count = header.number(count_bytes);
        if (tag != dimension_tag && !(tag == 0 && count == 0)) return fault("holds no list of dimensions");
        if (!fits(count, 8)) return fault(beyond("dimensions"));
        for (std::uint64_t d = 0; d < count && header.good(); ++d) {
            if (!name()) return fault(beyond("a dimension's name"));
            lengths.push_back(header.number(count_bytes));
        }
    }
    // A classic file has at most one record dimension, its length given as 0.
    if (std::count(lengths.begin(), lengths.end(), 0) > 1) return fault("declares more than one record dimension");
    if (std::optional<std::string> why = attributes()) return fault(*why);

    // Record variables are set aside until the whole list is read, since the distance between
    // records depends on all of them.
    struct RecordVariable {
        std::uint64_t begin = 0;
        std::uint64_t size = 0;  // of one record
    };
    std::vector<RecordVariable> record_variables;
    std::uint64_t end = 0;
    const std::uint32_t tag = std::uint32_t(header.number(4));
    const std::uint64_t count = header.number(count_bytes);
    if (tag != variable_tag && !(tag == 0 && count == 0)) return fault("holds no list of variables");
    if (!fits(count, 24)) return fault(beyond("variables"));
    for (std::uint64_t v = 0; v < count && header.good(); ++v) {
        if (!name()) return fault(beyond("a variable's name"));
        const std::uint64_t rank = header.number(count_bytes);
        if (!fits(rank, count_bytes)) return fault(beyond("a variable's dimensions"));
        bool by_record = false;
        // Starts at 1 because a variable without dimensions holds one value. The record dimension
        // is not multiplied in, so for a record variable this counts one record's values.
        std::uint64_t values = 1;
        for (std::uint64_t r = 0; r < rank && header.good(); ++r) {
            const std::uint64_t dimension = header.number(count_bytes);
            if (dimension >= lengths.size()) return fault("gives a variable a dimension it does not declare");
            // The record dimension, of length 0, comes first where it is used at all.
            if (lengths[dimension] == 0 && r > 0) return fault("puts the record dimension after a variable's first");
            if (lengths[dimension] == 0) {
                by_record = true;
            } else {
                values = saturating_product(values, lengths[dimension]);
            }
        }
        if (std::optional<std::string> why = attributes()) return fault(*why);
        const std::uint64_t value_size = type_size(std::uint32_t(header.number(4)));
        if (value_size == 0 && header.good()) return fault("gives a variable of no known type");
        const std::uint64_t size = saturating_product(values, value_size);
        header.number(count_bytes);  // the header's own size, which the library recomputes
        const std::uint64_t begin = header.number(offset_bytes);
        if (by_record) {
            record_variables.push_back({begin, size});
        } else {
            // Takes the maximum, so the result does not depend on the order in which the
            // variables' data lie in the file.
            end = std::max(end, saturating_sum(begin, size));
        }
    }
    // The loops above stop quietly when a read fails, so an incomplete list must be caught here
    // before its figures are used.
    if (!header.good()) return fault("is cut short");
    if (streamed) return layout;
    // Without records the record variables hold no data, and records - 1 below would wrap.
    if (records > 0 && !record_variables.empty()) {
        // One record holds every record variable's values, each padded to 4 bytes, but
        // for a lone record variable, whose records follow each other unpadded.
        std::uint64_t record_size = 0;
        for (const RecordVariable& variable : record_variables) {
            record_size = saturating_sum(record_size,
                                         record_variables.size() == 1 ? variable.size : padded_to_four(variable.size));
        }
        // Only the last record matters, and its final padding is not counted. With 10 records, a
        // 6-byte variable at 100 and an 8-byte one at 108, a record takes 8 + 8 = 16 bytes; the
        // variables end at 100 + 144 + 6 = 250 and 108 + 144 + 8 = 260, so the data end at 260.
        for (const RecordVariable& variable : record_variables) {
            end = std::max(end,
                           saturating_sum(saturating_sum(variable.begin, saturating_product(records - 1, record_size)),
                                          variable.size));
        }
    }
    layout.data_end = end;
    return layout;
}

// A file whose size cannot be had gives no fault here.
std::optional<core::Failure> classic_file_fault(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const auto damaged = [&](const std::string& words) {
        return core::Failure{core::FailureKind::malformed_value, path, 0,
                             "NetCDF file " + core::in_quotes(path) + ": " + words};
    };
    const ClassicLayout layout = read_classic_layout(path, size);
    if (layout.fault) return damaged("its header " + *layout.fault + "; the file is damaged");
    // A file that ends exactly at data_end, or has bytes beyond it, passes.
    if (layout.data_end && *layout.data_end > size) {
        return damaged("it ends at " + std::to_string(size) + " bytes, before the end of its data at " +
                       std::to_string(*layout.data_end) + " bytes: the file is cut short");
    }
    return std::nullopt;
}

}  // namespace stationspec::netcdf

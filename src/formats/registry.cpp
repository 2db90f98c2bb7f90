// The formats of point spectra the program tells apart by their content, and their readers.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/quoted.h"
#include "formats/point_spectra.h"
#include "formats/swan_text.h"
#include "formats/ww3_text.h"
#include "netcdf/spectrum_series.h"

namespace stationspec::formats {

namespace {

// The file's first bytes, as many as tell the formats apart.
std::string first_bytes(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting when the path is a pipe that nobody is writing to.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return {};
    std::string bytes(64, '\0');
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so it is repeated until the buffer is full,
    // the file ends or a read fails.
    while (got < bytes.size()) {
        const ssize_t read = ::read(descriptor, bytes.data() + got, bytes.size() - got);
        if (read <= 0) break;
        got += std::size_t(read);
    }
    ::close(descriptor);
    // Cuts off the unused zero bytes, so a short file yields just what it holds.
    bytes.resize(got);
    return bytes;
}

}  // namespace

// The first test that matches wins. A file that none of them claims is taken as time steps, so
// that answer does not prove the content.
Format recognise(const std::string& path) {
    const std::string start = first_bytes(path);
    if (netcdf::starts_as_netcdf(start)) return Format::netcdf;
    if (looks_like_ww3_text(start)) return Format::ww3_text;
    if (looks_like_swan_text(start)) return Format::swan_text;
    return Format::time_steps;
}

std::unique_ptr<PointSpectra> open_text_points(const std::string& path, Format format) {
    switch (format) {
        case Format::ww3_text:
            return open_ww3_text(path);
        case Format::swan_text:
            return open_swan_text(path);
        // These two formats have no reader here and end in the failure below.
        case Format::time_steps:
        case Format::netcdf:
            break;
    }
    core::fail("open_text_points: " + core::in_quotes(path) + " is not a point-spectra text file");
}

std::string_view format_name(Format format) {
    switch (format) {
        case Format::time_steps:
            return "time-step text files";
        case Format::netcdf:
            return "NetCDF";
        case Format::ww3_text:
            return "WAVEWATCH III text point spectra";
        case Format::swan_text:
            return "SWAN spectral text";
    }
    // Reached only by a value that is none of the cases above.
    return {};
}

std::vector<std::string> format_names() {
    return {"WAVEWATCH III text point spectra", "SWAN spectral text (two-dimensional)"};
}

}  // namespace stationspec::formats

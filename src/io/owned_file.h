#pragma once
// A FILE that is closed when its owner lets it go.
#include <cstdio>
#include <memory>

namespace stationspec::io {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace stationspec::io

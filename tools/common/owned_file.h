// A stdio file that is closed when its owner goes, for files the tool opens to read back.
#pragma once

#include <cstdio>
#include <memory>

namespace wexlor_cli {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace wexlor_cli

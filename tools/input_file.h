// Opening the input: a named file or, for "-", standard input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace wexlor_cli {

class InputFile {
public:
    // Throws ToolError (kExitInput) when the file is missing, unreadable or a directory.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::FILE* stream() const { return stream_; }
    // Hands the stream to an owner that closes it (libpcap does); this object no longer will.
    std::FILE* release();
    const std::string& name() const { return name_; }
    // The size of a regular file; none for a pipe or terminal.
    std::optional<uint64_t> size() const { return size_; }
    // The position of the stream, for a seekable input.
    uint64_t position() const;

private:
    std::string name_;
    std::FILE* stream_ = nullptr;
    bool owned_ = false;
    std::optional<uint64_t> size_;
};

}  // namespace wexlor_cli

// Opening the input: a named file or, for "-", standard input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace wexlor_cli {

// Checks a capture input before libwiretap opens it, without opening anything but a regular
// file or a character device: a named FIFO is opened once, by its reader, so that its writer
// never sees a reader come and go. Returns the size of a regular file. Throws ToolError
// (kExitInput) for an input that is missing, unreadable, a directory, a terminal or empty.
std::optional<uint64_t> checkCaptureInput(const std::string& path);

class InputFile {
public:
    // Throws ToolError (kExitInput) when the file is missing, unreadable or a directory.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::FILE* stream() const { return stream_; }
    const std::string& name() const { return name_; }
    // The size of a regular file; none for a pipe or terminal.
    std::optional<uint64_t> size() const { return size_; }

private:
    std::string name_;
    std::FILE* stream_ = nullptr;
    bool owned_ = false;
    std::optional<uint64_t> size_;
};

}  // namespace wexlor_cli

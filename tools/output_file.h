// The output: a named file or, for "-", standard output.
//
// A named regular file is written under a temporary name in the same directory and renamed to
// its name only when everything was written and flushed, so that a failed run never leaves a
// partial file that looks complete, and never damages a file that was there before. Standard
// output, and a named file that is not a regular file (a device or a pipe), are written
// directly; a failure there is reported and ends the run with a non-zero exit code.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace wexlor_cli {

class OutputFile {
public:
    // Throws ToolError (kExitOutput) when the output cannot be created.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws ToolError (kExitOutput) when the bytes cannot be written.
    void write(const void* bytes, std::size_t count);
    // Flushes and closes the output and gives it its name. Throws ToolError (kExitOutput).
    void commit();
    const std::string& name() const { return name_; }

private:
    [[noreturn]] void fail(int error) const;

    std::string path_;
    std::string name_;
    std::string temporaryPath_;  // empty when written directly
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

}  // namespace wexlor_cli

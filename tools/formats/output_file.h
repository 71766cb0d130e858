// The output: a named file or, for "-", standard output.
//
// A named regular file is written under a temporary name in the same directory and renamed to
// its name only when everything was written and flushed, so that a failed run never leaves a
// partial file that looks complete, and never damages a file that was there before. A file that
// was there keeps its identity as far as a rename allows: the new one gets its permissions (and
// its owner and group where the caller may give them), and a symbolic link is followed, so that
// its target is replaced and the link stays. (Other hard links to the old file keep the old
// contents.) Standard
// output, and a named file that is not a regular file (a device or a pipe), are written
// directly; a failure there is reported and ends the run with a non-zero exit code.
//
// The bytes are gathered in a buffer of the object's own and handed to the system a large block
// at a time, so that the many small writes of a capture (two for each frame) cost a copy each
// and no call into the C library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace wexlor_cli {

// A temporary file's name, owned from the moment the file exists: the file is removed when the
// owner goes (or the process is stopped by an interrupting signal) unless it was kept.
class TemporaryName {
public:
    TemporaryName() = default;
    ~TemporaryName() { remove(); }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    // Makes a new file from `pattern` (ending in XXXXXX) and returns its descriptor, or -1 with
    // errno set. Nothing is allocated once the file exists.
    int create(const std::string& pattern);
    // The file has been renamed away or is to stay: it is no longer removed.
    void keep();
    void remove();
    const std::string& path() const { return path_; }

private:
    std::string path_;  // empty when there is no file
    int slot_ = -1;     // of the removal on an interrupting signal
};

// Holds the interrupting signals for the rest of the run, from the moment the output is given
// its name: the run then finishes its clean-up and reports rather than being stopped.
void holdInterruptingSignals();
// The interrupting signal that arrived while they were held, if one did (0 otherwise).
int heldInterruptingSignal();

class OutputFile {
public:
    // Throws ToolError (kExitOutput) when the output cannot be created.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws ToolError (kExitOutput) when the bytes cannot be written.
    void write(const void* bytes, std::size_t count) {
        if (count <= kBufferSize - buffered_) {
            std::memcpy(buffer_.get() + buffered_, bytes, count);
            buffered_ += count;
        } else {
            writeThrough(bytes, count);
        }
    }
    // Appends `length` bytes of the file open as `descriptor`, from `offset` on, in the kernel
    // where it can. Throws ToolError (kExitOutput).
    void copyFrom(int descriptor, uint64_t offset, uint64_t length);
    // Hands everything written so far to the system. Throws ToolError (kExitOutput).
    void flush();
    // Flushes and closes the output and gives it its name. Throws ToolError (kExitOutput).
    void commit();
    const std::string& name() const { return name_; }
    // The file's name in the file system (the temporary one while it is being written); empty
    // for standard output and for outputs written directly.
    const std::string& writtenPath() const { return temporary_.path(); }
    // True for standard output and outputs written directly (devices, pipes).
    bool isDirect() const { return temporary_.path().empty(); }
    // A descriptor of the output's own for a writer that does its own buffering (libwiretap);
    // the caller closes it before commit(). Nothing may be written through write() then.
    int duplicateDescriptor() const;
    // Throws ToolError (kExitOutput), or BrokenPipe for EPIPE.
    [[noreturn]] void fail(int error) const;

private:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    void createTemporary(const std::string& pattern);
    void startBuffering();
    // Empties the buffer, then buffers the bytes or, if they are too many, writes them directly.
    void writeThrough(const void* bytes, std::size_t count);
    // Hands the buffered bytes to the stream.
    void flushBuffer();

    // Applies the mode, owner and group of the file being replaced to the temporary one.
    void takeOverIdentity();

    std::string path_;  // where the output ends up: a symbolic link's target
    std::string name_;
    bool replacing_ = false;  // a regular file is there; its identity is kept
    unsigned replacedMode_ = 0;
    unsigned replacedOwner_ = 0;
    unsigned replacedGroup_ = 0;
    TemporaryName temporary_;  // none when written directly
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
    std::unique_ptr<uint8_t[]> buffer_;
    std::size_t buffered_ = 0;
};

}  // namespace wexlor_cli

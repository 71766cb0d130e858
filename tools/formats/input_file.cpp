#include "formats/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/tool_error.h"

namespace wexlor_cli {
namespace {

// Readers take a few bytes at a time from the stream (libpcap two reads a packet); a large
// buffer lets each read of the system bring many packets.
constexpr std::size_t kStreamBufferSize = std::size_t{1} << 20;

[[noreturn]] void cannotOpen(const std::string& path, int error) {
    throw ToolError(kExitInput, "cannot open input '" + path + "': " + std::strerror(error));
}

[[noreturn]] void empty(const std::string& name) {
    throw ToolError(kExitInput, "input '" + name + "' is empty, not a capture");
}

// A character device (/dev/null, say) that gives no byte is an empty input; libwiretap reads
// no other kind of device, and says so itself.
bool givesNothing(int descriptor) {
    char byte = 0;
    return read(descriptor, &byte, 1) == 0;
}

}  // namespace

std::optional<uint64_t> checkCaptureInput(const std::string& path) {
    struct stat status {};
    if (path == "-") {
        if (isatty(STDIN_FILENO) != 0) {
            throw ToolError(
                kExitInput,
                "standard input is a terminal; pipe a capture in or name an input file");
        }
        if (fstat(STDIN_FILENO, &status) != 0) cannotOpen(path, errno);
        if (S_ISCHR(status.st_mode) && givesNothing(STDIN_FILENO)) empty("standard input");
    } else {
        if (stat(path.c_str(), &status) != 0) cannotOpen(path, errno);
        if (S_ISDIR(status.st_mode)) {
            throw ToolError(kExitInput,
                            "cannot read input '" + path + "': " + std::strerror(EISDIR));
        }
        if (access(path.c_str(), R_OK) != 0) cannotOpen(path, errno);
        if (S_ISCHR(status.st_mode)) {
            const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK);
            if (descriptor < 0) cannotOpen(path, errno);
            const bool nothing = givesNothing(descriptor);
            close(descriptor);
            if (nothing) empty(path);
        }
    }
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    if (status.st_size == 0) empty(path == "-" ? "standard input" : path);
    return static_cast<uint64_t>(status.st_size);
}

InputFile::InputFile(const std::string& path) : name_(path == "-" ? "standard input" : path) {
    if (path == "-") {
        if (isatty(fileno(stdin)) != 0) {
            throw ToolError(
                kExitInput,
                "standard input is a terminal; pipe a capture in or name an input file");
        }
        stream_ = stdin;
    } else {
        stream_ = std::fopen(path.c_str(), "rb");
        if (stream_ == nullptr) {
            throw ToolError(kExitInput,
                            "cannot open input '" + path + "': " + std::strerror(errno));
        }
        owned_ = true;
    }
    struct stat status {};
    if (fstat(fileno(stream_), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            if (owned_) std::fclose(stream_);
            stream_ = nullptr;
            throw ToolError(kExitInput,
                            "cannot read input '" + path + "': " + std::strerror(EISDIR));
        }
        if (S_ISREG(status.st_mode)) size_ = static_cast<uint64_t>(status.st_size);
    }
    // Nothing was read from the stream yet, so it may still be given its buffer.
    std::setvbuf(stream_, nullptr, _IOFBF, kStreamBufferSize);
}

InputFile::~InputFile() {
    if (owned_ && stream_ != nullptr) std::fclose(stream_);
}

}  // namespace wexlor_cli

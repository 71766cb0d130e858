#include "input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool_error.h"

namespace wexlor_cli {
namespace {

// Readers take a few bytes at a time from the stream (libpcap two reads a packet); a large
// buffer lets each read of the system bring many packets.
constexpr std::size_t kStreamBufferSize = std::size_t{1} << 20;

}  // namespace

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

std::FILE* InputFile::release() {
    owned_ = false;
    return stream_;
}

uint64_t InputFile::position() const {
    if (!size_) return 0;
    const long at = std::ftell(stream_);
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

}  // namespace wexlor_cli

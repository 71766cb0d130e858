#include "formats/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/tool_error.h"

namespace wexlor_cli {
namespace {

std::string temporaryPattern(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return directory + "." + base + ".partial-XXXXXX";
}

mode_t creationMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Signals that end a process by default and that a user or a supervisor sends to stop a run
// (SIGXFSZ is ignored instead, so that a write past the file size limit fails and is
// reported). Each removes the run's temporary files before the process stops.
constexpr int kInterruptingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1,
                                        SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};

sigset_t interruptingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kInterruptingSignals) sigaddset(&set, signal);
    return set;
}

// The temporary files of the run (the output under its temporary name, the order of its units,
// the late units and their index, and the second output while it is merged from the first: 5
// at most), removed if the run is interrupted by a signal. Fixed buffers, so that the handler
// touches nothing but async-signal-safe calls.
constexpr int kTemporarySlots = 8;
char interruptedPaths[kTemporarySlots][4096];
volatile std::sig_atomic_t temporaryPending[kTemporarySlots] = {};

extern "C" void removeTemporaryAndStop(int signal) {
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporaryPending[slot] != 0) unlink(interruptedPaths[slot]);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Returns the slot that now holds the path, or -1 when none is free.
int removeOnInterrupt(const char* path, std::size_t length) {
    if (length >= sizeof interruptedPaths[0]) return -1;
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporaryPending[slot] != 0) continue;
        std::memcpy(interruptedPaths[slot], path, length + 1);
        temporaryPending[slot] = 1;
        for (const int signal : kInterruptingSignals) std::signal(signal, removeTemporaryAndStop);
        return slot;
    }
    return -1;
}

void keepOnInterrupt(int slot) {
    if (slot >= 0) temporaryPending[slot] = 0;
}

bool signalsHeld = false;

}  // namespace

void holdInterruptingSignals() {
    const sigset_t set = interruptingSet();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signalsHeld = true;
}

int heldInterruptingSignal() {
    if (!signalsHeld) return 0;
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return 0;
    for (const int signal : kInterruptingSignals) {
        if (sigismember(&pending, signal) == 1) return signal;
    }
    return 0;
}

int TemporaryName::create(const std::string& pattern) {
    remove();
    // The name is made before the file, so that nothing can fail between the file's creation
    // and its owner; the interrupting signals wait while the file is made and its removal is
    // arranged, so that a signal between the two cannot leave the file behind either.
    std::string name = pattern;
    const sigset_t interrupting = interruptingSet();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &interrupting, &previous);
    const int descriptor = mkstemp(name.data());
    const int createError = errno;
    if (descriptor >= 0) {
        path_.swap(name);
        slot_ = removeOnInterrupt(path_.c_str(), path_.size());
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = createError;
    return descriptor;
}

void TemporaryName::keep() {
    keepOnInterrupt(slot_);
    slot_ = -1;
    path_.clear();
}

void TemporaryName::remove() {
    if (path_.empty()) return;
    unlink(path_.c_str());
    keep();
}

namespace {

// The file a path names once symbolic links are followed (the target of a link that dangles
// included), so that the output replaces the target and leaves the link.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::vector<char> target(static_cast<std::size_t>(status.st_size) + 256);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return path;
        const std::string link(target.data(), static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        path =
            link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    return path;
}

}  // namespace

OutputFile::OutputFile(const std::string& path)
    : path_(path),
      name_(path == "-" ? "standard output" : path),
      buffer_(new uint8_t[kBufferSize]) {
    if (path == "-") {
        if (isatty(fileno(stdout)) != 0) {
            throw ToolError(kExitOutput,
                            "standard output is a terminal; redirect it or name an output file");
        }
        stream_ = stdout;
    } else {
        path_ = followLinks(path);
        struct stat status {};
        const bool exists = stat(path_.c_str(), &status) == 0;
        if (exists && S_ISDIR(status.st_mode)) fail(EISDIR);
        if (exists && !S_ISREG(status.st_mode)) {
            stream_ = std::fopen(path_.c_str(), "wb");
            if (stream_ == nullptr) fail(errno);
        } else {
            if (exists) {
                replacing_ = true;
                replacedMode_ = status.st_mode & 07777;
                replacedOwner_ = status.st_uid;
                replacedGroup_ = status.st_gid;
            }
            createTemporary(temporaryPattern(path_));
        }
    }
    startBuffering();
}

void OutputFile::createTemporary(const std::string& pattern) {
    const int descriptor = temporary_.create(pattern);
    if (descriptor < 0) fail(errno);
    // mkstemp creates the file readable by its owner alone; give it the usual mode.
    if (fchmod(descriptor, creationMode()) != 0 ||
        (stream_ = fdopen(descriptor, "wb")) == nullptr) {
        const int error = errno;
        close(descriptor);
        temporary_.remove();
        fail(error);
    }
}

void OutputFile::startBuffering() {
    // The stream gets whole blocks from the buffer below and passes them straight on.
    std::setvbuf(stream_, nullptr, _IONBF, 0);
}

int OutputFile::duplicateDescriptor() const {
    const int descriptor = dup(fileno(stream_));
    if (descriptor < 0) fail(errno);
    return descriptor;
}

OutputFile::~OutputFile() {
    if (committed_) return;
    // An output written directly keeps what the run wrote before it failed, as an output
    // written through the C library's own buffer would.
    if (stream_ != nullptr && isDirect() && buffered_ != 0) {
        static_cast<void>(std::fwrite(buffer_.get(), 1, buffered_, stream_));
    }
    if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
}

void OutputFile::fail(int error) const {
    if (error == EPIPE) throw BrokenPipe();
    throw ToolError(kExitOutput, "cannot write output '" + name_ + "': " + std::strerror(error));
}

void OutputFile::writeThrough(const void* bytes, std::size_t count) {
    flushBuffer();
    if (count >= kBufferSize) {
        if (std::fwrite(bytes, 1, count, stream_) != count) fail(errno);
    } else {
        std::memcpy(buffer_.get(), bytes, count);
        buffered_ = count;
    }
}

void OutputFile::flushBuffer() {
    const std::size_t count = buffered_;
    buffered_ = 0;  // not offered again should the write fail
    if (count != 0 && std::fwrite(buffer_.get(), 1, count, stream_) != count) fail(errno);
}

void OutputFile::copyFrom(int descriptor, uint64_t offset, uint64_t length) {
    flush();
    const int output = fileno(stream_);
    off_t from = static_cast<off_t>(offset);
    while (length != 0) {
        const ssize_t copied = copy_file_range(descriptor, &from, output, nullptr,
                                               static_cast<std::size_t>(length), 0);
        if (copied > 0) {
            length -= static_cast<uint64_t>(copied);
            continue;
        }
        if (copied == 0) fail(EIO);  // the file ends before the bytes it was said to hold
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
            fail(errno);
        }
        // Across file systems (or where the kernel cannot): through the buffer.
        while (length != 0) {
            const std::size_t chunk =
                length < kBufferSize ? static_cast<std::size_t>(length) : kBufferSize;
            const ssize_t got = pread(descriptor, buffer_.get(), chunk, from);
            if (got <= 0) fail(got == 0 ? EIO : errno);
            if (std::fwrite(buffer_.get(), 1, static_cast<std::size_t>(got), stream_) !=
                static_cast<std::size_t>(got)) {
                fail(errno);
            }
            from += got;
            length -= static_cast<uint64_t>(got);
        }
    }
}

void OutputFile::flush() {
    flushBuffer();
    if (std::fflush(stream_) != 0) fail(errno);
}

void OutputFile::takeOverIdentity() {
    const int descriptor = fileno(stream_);
    // The owner can be given only by a privileged caller, the group only to a member of it;
    // otherwise the new file is the caller's, as any file it makes. The mode comes after, as
    // a change of owner clears the set-user-ID bits.
    if (fchown(descriptor, replacedOwner_, replacedGroup_) != 0) {
        static_cast<void>(fchown(descriptor, static_cast<uid_t>(-1), replacedGroup_));
    }
    if (fchmod(descriptor, static_cast<mode_t>(replacedMode_)) != 0) fail(errno);
}

void OutputFile::commit() {
    flushBuffer();
    if (std::fflush(stream_) != 0) fail(errno);
    if (stream_ == stdout) {
        committed_ = true;
        return;
    }
    if (!isDirect() && fsync(fileno(stream_)) != 0) fail(errno);
    if (replacing_) takeOverIdentity();
    std::FILE* const stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0) fail(errno);
    if (!isDirect()) {
        // From the rename on the output is complete: a signal then waits until the run has
        // cleaned up and reported.
        holdInterruptingSignals();
        if (std::rename(temporary_.path().c_str(), path_.c_str()) != 0) fail(errno);
        temporary_.keep();
    }
    committed_ = true;
}

}  // namespace wexlor_cli

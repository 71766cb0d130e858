#include "order/output_merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/tool_error.h"
#include "formats/wiretap_owners.h"

namespace wexlor_cli {
namespace {

[[noreturn]] void cannotReadBack(const std::string& path, const std::string& why) {
    throw ToolError(kExitOutput, "cannot read back the first output '" + path + "': " + why);
}

// A file of this run opened to be read back, closed when this goes.
class ReadBack {
public:
    explicit ReadBack(const std::string& path) : path_(path), fd_(open(path.c_str(), O_RDONLY)) {
        if (fd_ < 0) cannotReadBack(path, std::strerror(errno));
    }
    ~ReadBack() { close(fd_); }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;
    int fd() const { return fd_; }
    uint64_t size() const {
        struct stat status {};
        if (fstat(fd_, &status) != 0) cannotReadBack(path_, std::strerror(errno));
        return static_cast<uint64_t>(status.st_size);
    }

private:
    std::string path_;
    int fd_;
};

// Copies ranges of a file read back into the output: a large range in the kernel, a small one
// through a window of the file read ahead, so that many small ranges cost no call each.
class RangeCopier {
public:
    RangeCopier(const ReadBack& file, OutputFile& output) : file_(file), output_(output) {}

    void copy(uint64_t offset, uint64_t length, const std::string& path) {
        if (length >= kWindowBytes) {
            output_.copyFrom(file_.fd(), offset, length);
            return;
        }
        if (offset < start_ || offset + length > start_ + filled_) {
            const ssize_t got =
                pread(file_.fd(), window_.get(), kWindowBytes, static_cast<off_t>(offset));
            if (got < 0) cannotReadBack(path, std::strerror(errno));
            start_ = offset;
            filled_ = static_cast<uint64_t>(got);
            if (length > filled_) cannotReadBack(path, "it ends early");
        }
        output_.write(window_.get() + (offset - start_), static_cast<std::size_t>(length));
    }

private:
    static constexpr std::size_t kWindowBytes = std::size_t{1} << 20;

    const ReadBack& file_;
    OutputFile& output_;
    std::unique_ptr<uint8_t[]> window_{new uint8_t[kWindowBytes]};
    uint64_t start_ = 0;
    uint64_t filled_ = 0;
};

}  // namespace

void copyMerged(const std::string& firstOutput, uint64_t framesEnd, UnitIndex& units,
                LateUnits& late, OutputFile& output) {
    const ReadBack first(firstOutput);
    const ReadBack records(late.file().writtenPath());
    const uint64_t firstSize = first.size();
    RangeCopier fromFirst(first, output);
    RangeCopier fromLate(records, output);
    UnitIndex::Reader inOrder(units);
    IndexedUnit next;
    bool more = inOrder.next(next);
    uint64_t copied = 0;
    // Records of one unit lie back to back in the file of late units: copied as one range.
    uint64_t rangeStart = 0;
    uint64_t rangeEnd = 0;
    auto copyRange = [&]() {
        if (rangeEnd > rangeStart) {
            fromLate.copy(rangeStart, rangeEnd - rangeStart, late.file().writtenPath());
        }
        rangeStart = rangeEnd = 0;
    };
    LateUnits::Reader lateRecords(late);
    LateRecord record;
    while (lateRecords.next(record)) {
        while (more && next.key < record.key) more = inOrder.next(next);
        const uint64_t limit = more ? next.offset : framesEnd;
        if (limit > copied) {
            copyRange();
            fromFirst.copy(copied, limit - copied, firstOutput);
            copied = limit;
        }
        if (record.offset != rangeEnd) {
            copyRange();
            rangeStart = record.offset;
        }
        rangeEnd = record.offset + record.length;
    }
    copyRange();
    if (firstSize > copied) fromFirst.copy(copied, firstSize - copied, firstOutput);
}

void rewriteMerged(const std::string& firstOutput, UnitIndex& units, LateUnits& late,
                   CaptureWriter& writer) {
    WiretapReader first(firstOutput);
    if (!first.opened()) cannotReadBack(firstOutput, first.error());
    WiretapReader records(late.file().writtenPath(), true);
    if (!records.opened()) cannotReadBack(late.file().writtenPath(), records.error());
    WiretapRecord lateRec;
    // Read through once first, so that every interface it describes is known to the reads at
    // a place.
    while (records.read(lateRec)) {
    }
    UnitIndex::Reader inOrder(units);
    IndexedUnit next;
    bool more = inOrder.next(next);
    LateUnits::Reader lateRecords(late);
    LateRecord record;
    bool pending = lateRecords.next(record);
    WiretapRecord rec;
    // The late records of keys below `limit` (all when there is none), each read at its place.
    auto writeLateBefore = [&](const UnitKey* limit) {
        while (pending && (limit == nullptr || record.key < *limit)) {
            if (!records.readAt(static_cast<int64_t>(record.offset), lateRec)) {
                cannotReadBack(late.file().writtenPath(), records.error());
            }
            writer.writeAsRead(lateRec.rec, lateRec.data());
            pending = lateRecords.next(record);
        }
    };
    while (first.read(rec)) {
        // A record at or past where the next unit in order began opens it (interfaces or
        // secrets written just before a record lie between the two).
        while (more && static_cast<uint64_t>(first.offset()) >= next.offset) {
            writeLateBefore(&next.key);
            more = inOrder.next(next);
        }
        writer.writeAsRead(rec.rec, rec.data());
    }
    if (!first.error().empty()) cannotReadBack(firstOutput, first.error());
    writeLateBefore(nullptr);
}

}  // namespace wexlor_cli

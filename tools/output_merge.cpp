#include "output_merge.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record_format.h"
#include "tool_error.h"

namespace wexlor_cli {
namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000;

[[noreturn]] void cannotReadBack(const std::string& path, const std::string& why) {
    throw ToolError(kExitOutput, "cannot read back the first output '" + path + "': " + why);
}

// Walks the kept frames along the first output.
class KeptFrames {
public:
    KeptFrames(const std::string& path, const std::vector<uint64_t>& order,
               const std::vector<UnreleasedFrame>& frames)
        : path_(path), order_(order), frames_(frames) {}

    // Calls write(frame) for every kept frame that goes before the next frame of the first
    // output, stamped `timestamp`; then moves to the frame after it.
    template <typename Write>
    void before(uint64_t timestamp, Write&& write) {
        if (position_ >= order_.size()) {
            cannotReadBack(path_, "it holds more frames than were written");
        }
        const uint64_t entry = order_[position_++];
        if ((entry & 1) != 0) return;  // inside a group
        const uint64_t arrival = entry >> 1;
        while (next_ < frames_.size() &&
               (frames_[next_].timestamp < timestamp ||
                (frames_[next_].timestamp == timestamp && frames_[next_].arrival < arrival))) {
            write(frames_[next_++]);
        }
    }
    template <typename Write>
    void rest(Write&& write) {
        while (next_ < frames_.size()) write(frames_[next_++]);
    }

private:
    const std::string& path_;
    const std::vector<uint64_t>& order_;
    const std::vector<UnreleasedFrame>& frames_;
    std::size_t position_ = 0;
    std::size_t next_ = 0;
};

void writeKept(RecordSink& writer, const UnreleasedFrame& frame) {
    writer.write(frame.record.data(), decodeRecordHeader(frame.record.data()));
}

}  // namespace

void mergeCapture(const std::string& firstOutput, CaptureWriter& writer,
                  const std::vector<uint64_t>& order, const std::vector<UnreleasedFrame>& frames) {
    int err = 0;
    gchar* errInfo = nullptr;
    wtap* first = wtap_open_offline(firstOutput.c_str(), WTAP_TYPE_AUTO, &err, &errInfo, FALSE);
    if (first == nullptr) cannotReadBack(firstOutput, wiretapMessage(err, errInfo));
    wtap_rec rec;
    wtap_rec_init(&rec);
    Buffer buffer;
    ws_buffer_init(&buffer, 65536);
    KeptFrames kept(firstOutput, order, frames);
    auto write = [&writer](const UnreleasedFrame& frame) { writeKept(writer, frame); };
    try {
        gint64 offset = 0;
        while (wtap_read(first, &rec, &buffer, &err, &errInfo, &offset)) {
            const uint64_t timestamp = static_cast<uint64_t>(rec.ts.secs) * kNanosecondsPerSecond +
                                       static_cast<uint64_t>(rec.ts.nsecs);
            kept.before(timestamp, write);
            writer.writeAsRead(rec, ws_buffer_start_ptr(&buffer));
            wtap_rec_reset(&rec);
        }
        if (err != 0) cannotReadBack(firstOutput, wiretapMessage(err, errInfo));
        kept.rest(write);
    } catch (...) {
        wtap_rec_cleanup(&rec);
        ws_buffer_free(&buffer);
        wtap_close(first);
        throw;
    }
    wtap_rec_cleanup(&rec);
    ws_buffer_free(&buffer);
    wtap_close(first);
}

void mergeRecordStream(const std::string& firstOutput, RecordStreamWriter& writer,
                       const std::vector<uint64_t>& order,
                       const std::vector<UnreleasedFrame>& frames) {
    std::FILE* first = std::fopen(firstOutput.c_str(), "rb");
    if (first == nullptr) cannotReadBack(firstOutput, std::strerror(errno));
    KeptFrames kept(firstOutput, order, frames);
    auto write = [&writer](const UnreleasedFrame& frame) { writeKept(writer, frame); };
    std::vector<uint8_t> record(WEXLOR_RECORD_HEADER_SIZE);
    try {
        while (std::fread(record.data(), 1, WEXLOR_RECORD_HEADER_SIZE, first) ==
               WEXLOR_RECORD_HEADER_SIZE) {
            const WexlorRecordHeader header = decodeRecordHeader(record.data());
            const uint64_t span = recordSpan(header);
            if (span < WEXLOR_RECORD_HEADER_SIZE)
                cannotReadBack(firstOutput, "a record is too short");
            record.resize(static_cast<std::size_t>(span));
            if (std::fread(record.data() + WEXLOR_RECORD_HEADER_SIZE, 1,
                           static_cast<std::size_t>(span - WEXLOR_RECORD_HEADER_SIZE),
                           first) != span - WEXLOR_RECORD_HEADER_SIZE) {
                cannotReadBack(firstOutput, "it ends inside a record");
            }
            if (isEndOfStream(header)) {
                kept.rest(write);
            } else {
                kept.before(header.timestamp, write);
            }
            writer.writeAsRead(record.data(), header);
            record.resize(WEXLOR_RECORD_HEADER_SIZE);
        }
    } catch (...) {
        std::fclose(first);
        throw;
    }
    std::fclose(first);
}

void copyOutput(const std::string& firstOutput, OutputFile& output) {
    std::FILE* first = std::fopen(firstOutput.c_str(), "rb");
    if (first == nullptr) cannotReadBack(firstOutput, std::strerror(errno));
    std::array<uint8_t, 65536> chunk{};
    try {
        for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), first)) != 0;) {
            output.write(chunk.data(), got);
        }
    } catch (...) {
        std::fclose(first);
        throw;
    }
    std::fclose(first);
}

}  // namespace wexlor_cli

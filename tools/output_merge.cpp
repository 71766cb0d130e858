/*
 * Builds a second output by copying the first from start to end and slipping the extra frames in
 * between its units. The two merge functions differ in how they read the first output back, and
 * both lead a MergeCursor through it: beforeFrame() ahead of each frame they copy, rest() once no
 * frame is left. The cursor finds where a unit starts by counting frames against the unit index,
 * so the count in OutputOrder has to match the frames really present in the first output.
 */
#include "output_merge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "owned_file.h"
#include "tool_error.h"
#include "wexlor/wexlor_record.h"
#include "wiretap_owners.h"

namespace wexlor_cli {
namespace {

[[noreturn]] void cannotReadBack(const std::string& path, const std::string& why) {
    throw ToolError(kExitOutput, "cannot read back the first output '" + path + "': " + why);
}

// Walks the extra frames along the units of the first output.
class MergeCursor {
public:
    MergeCursor(const std::string& path, const OutputOrder& order, UnitIndex& units,
                const std::vector<UnreleasedFrame>& extras, RecordSink& writer,
                RecordSource& source)
        : path_(path),
          units_(units),
          total_(order.framesInOrder()),
          extras_(extras),
          writer_(writer),
          source_(source) {
        // unit_ means something only while more_ is true; with an empty index the extras are left
        // to rest().
        more_ = units_.next(unit_);
    }

    // Before the next frame of the first output: the extras that go before its unit, when it
    // is the first frame of one.
    void beforeFrame() {
        if (frame_ >= total_) cannotReadBack(path_, "it holds more frames than were written");
        // A loop, as two units can share a framesBefore: when the output refuses a unit's single
        // frame, unplace() takes the count back, say from 8 to 7, and the next unit is indexed at
        // 7 too.
        while (more_ && unit_.framesBefore == frame_) {
            writeUpTo(&unit_.key);
            more_ = units_.next(unit_);
        }
        ++frame_;
    }
    void rest() { writeUpTo(nullptr); }

private:
    // Extras go before the first unit of a later key: a later time, or the same time and a
    // later arrival.
    void writeUpTo(const UnitKey* limit) {
        for (; next_ < extras_.size(); ++next_) {
            const UnreleasedFrame& frame = extras_[next_];
            // Strictly below: with extras at times 10 and 20 and a unit at 20 of the same arrival,
            // 10 is written now and 20 follows that unit. next_ stays where it stopped for the
            // next call.
            if (limit != nullptr && !(frame.key() < *limit)) return;
            const std::vector<uint8_t>& record = recordOf(frame, source_, scratch_);
            writer_.write(record.data(), WexlorRecord_ReadHeader(record.data()));
        }
    }

    const std::string& path_;
    UnitIndex::Reader units_;
    const uint64_t total_;
    const std::vector<UnreleasedFrame>& extras_;
    RecordSink& writer_;
    RecordSource& source_;
    std::vector<uint8_t> scratch_;
    OutputOrder::InOrder unit_{};
    bool more_ = false;
    uint64_t frame_ = 0;
    std::size_t next_ = 0;
};

// Reads the next record of a record stream into `record`; false at its end.
bool readRecord(std::FILE* file, const std::string& path, std::vector<uint8_t>& record) {
    record.resize(WEXLOR_RECORD_HEADER_SIZE);
    if (std::fread(record.data(), 1, WEXLOR_RECORD_HEADER_SIZE, file) !=
        WEXLOR_RECORD_HEADER_SIZE) {
        return false;
    }
    const WexlorRecordHeader header = WexlorRecord_ReadHeader(record.data());
    const uint64_t span = WexlorRecord_Span(&header);
    // The span includes the header; a smaller one would make the subtraction below wrap round to a
    // huge size.
    if (span < WEXLOR_RECORD_HEADER_SIZE) cannotReadBack(path, "a record is too short");
    record.resize(static_cast<std::size_t>(span));
    const std::size_t rest = static_cast<std::size_t>(span - WEXLOR_RECORD_HEADER_SIZE);
    if (std::fread(record.data() + WEXLOR_RECORD_HEADER_SIZE, 1, rest, file) != rest) {
        cannotReadBack(path, "it ends inside a record");
    }
    return true;
}

}  // namespace

void mergeCapture(const std::string& firstOutput, CaptureWriter& writer, const OutputOrder& order,
                  UnitIndex& units, const std::vector<UnreleasedFrame>& extras,
                  RecordSource& source) {
    WiretapReader first(firstOutput);
    if (!first.opened()) cannotReadBack(firstOutput, first.error());
    WiretapRecord rec;
    MergeCursor cursor(firstOutput, order, units, extras, writer, source);
    while (first.read(rec)) {
        cursor.beforeFrame();
        writer.writeAsRead(rec.rec, rec.data());
    }
    // The loop ends on a read error as well as at the end, so the error is looked at before the
    // remaining extras are written.
    if (!first.error().empty()) cannotReadBack(firstOutput, first.error());
    cursor.rest();
}

void mergeRecordStream(const std::string& firstOutput, RecordStreamWriter& writer,
                       const OutputOrder& order, UnitIndex& units,
                       const std::vector<UnreleasedFrame>& extras, RecordSource& source) {
    OwnedFile first(std::fopen(firstOutput.c_str(), "rb"));
    if (!first) cannotReadBack(firstOutput, std::strerror(errno));
    MergeCursor cursor(firstOutput, order, units, extras, writer, source);
    std::vector<uint8_t> record;
    while (readRecord(first.get(), firstOutput, record)) {
        const WexlorRecordHeader header = WexlorRecord_ReadHeader(record.data());
        if (WexlorRecord_IsEndOfStream(&header)) {
            // The end record is not counted as a frame. The remaining extras have to go ahead of
            // it, and the copy below then closes the stream.
            cursor.rest();
        } else {
            cursor.beforeFrame();
        }
        writer.writeAsRead(record.data(), header);
    }
}

}  // namespace wexlor_cli

/*
 * Takes the frames of a run as they come and turns them into one finished output in time order, as
 * far as the target allows. Frames in order are written at once; late ones are written where they
 * turn up if the target is direct, and set aside otherwise. Refused frames wait in a queue until a
 * released unit with a later key arrives. finish() empties the queue and closes the first output,
 * which is committed as it is when nothing was set aside, or else serves as input for a second,
 * merged one.
 */
#include "output_plan.h"

#include <algorithm>

#include "output_merge.h"
#include "wexlor/wexlor_record.h"

namespace wexlor_cli {
namespace {

// An explicit request wins. Otherwise pcapng is chosen for pcapng input and for input whose link
// type varies by packet, as a pcap file has a single link type in its header.
OutputFormat resolveFormat(OutputFormat requested, const CaptureReader* capture) {
    if (requested != OutputFormat::kAuto) return requested;
    if (capture == nullptr) return OutputFormat::kPcap;
    wtap* const input = capture->capture();
    return wtap_file_type_subtype(input) == wtap_pcapng_file_type_subtype() ||
                   wtap_file_encap(input) == WTAP_ENCAP_PER_PACKET
               ? OutputFormat::kPcapng
               : OutputFormat::kPcap;
}

// Stores the unit's key in place of the frame's own, so that every piece of a late group sorts to
// the same place.
UnreleasedFrame copyOf(const uint8_t* record, const WexlorRecordHeader& header,
                       const UnitKey& unit) {
    return {unit.timestamp, unit.arrival,
            std::vector<uint8_t>(record,
                                 record + static_cast<std::size_t>(WexlorRecord_Span(&header)))};
}

}  // namespace

// Sets exactly one of records_ and capture_; the other methods test capture_ to tell which.
Writer::Writer(OutputFormat format, OutputFile& output, const CaptureReader* capture,
               FrameMetadataStore& metadata, bool restamp, bool secondPass, RunCounts& counts)
    : output_(output) {
    if (format == OutputFormat::kRecords) {
        records_ =
            std::make_unique<RecordStreamWriter>(output, capture != nullptr, metadata, counts);
        return;
    }
    CaptureWriterSettings settings;
    settings.format =
        format == OutputFormat::kPcapng ? CaptureFormat::kPcapng : CaptureFormat::kPcap;
    settings.restamp = restamp;
    settings.allInterfacesFirst = secondPass;
    capture_ = std::make_unique<CaptureWriter>(
        output, capture != nullptr ? capture->capture() : nullptr, metadata, settings, counts);
}

RecordSink& Writer::sink() {
    return capture_ ? static_cast<RecordSink&>(*capture_) : static_cast<RecordSink&>(*records_);
}

void Writer::flush() {
    if (capture_) {
        capture_->flush();
    } else {
        output_.flush();
    }
}

void Writer::close(std::set<std::string>& warnings) {
    if (capture_) {
        capture_->finish();
        warnings.insert(capture_->warnings().begin(), capture_->warnings().end());
    } else {
        output_.flush();
    }
}

// writer_ and order_ are built from target_ and index_, so those two members have to be declared
// ahead of them. A direct target gets no index, as it cannot be read back for a merge.
OutputPlan::OutputPlan(const Options& options, RecordSource& source, const CaptureReader* capture,
                       FrameMetadataStore& metadata, bool keepUnreleased, RunCounts& counts)
    : options_(options),
      source_(source),
      capture_(capture),
      metadata_(metadata),
      keepUnreleased_(keepUnreleased),
      format_(resolveFormat(options.outputFormat, capture)),
      counts_(counts),
      target_(options.output),
      writer_(format_, target_, capture, metadata, options.restamp, false, counts),
      index_(target_.isDirect() ? nullptr : std::make_unique<UnitIndex>(options.output)),
      order_(counts, index_.get()) {
    counts_.unreleasedWritten = keepUnreleased;
    counts_.latePlaced = !target_.isDirect();
}

void OutputPlan::released(const uint8_t* record, const WexlorRecordHeader& header) {
    ++counts_.framesReleased;
    // Waiting frames go out only ahead of a new unit, so that they do not split a group between
    // its pieces.
    if (!waiting_.empty() && (header.recordFlags & WEXLOR_CONTINUATION_FLAG) == 0) {
        const UnitKey next{header.timestamp, header.reserved24};
        writeWaiting(&next);
    }
    const bool late = order_.place(header);
    if (late && !target_.isDirect()) {
        late_.push_back(copyOf(record, header, order_.unitKey()));
        return;
    }
    // A frame the writer did not take must leave the in-order count, or the merge would look for
    // later units one frame too far on. A late frame was never in that count.
    if (!writer_.sink().write(record, header) && !late) order_.unplace();
}

void OutputPlan::writeUnreleased(const UnreleasedFrame& frame) {
    // Only the flags and the key of the header place a frame; an unreleased one carries no
    // flag.
    WexlorRecordHeader key{};
    key.timestamp = frame.timestamp;
    key.reserved24 = frame.arrival;
    const bool late = order_.place(key);
    if (late && !target_.isDirect()) {
        // Set aside without fetching its record; the merge does that when it reaches the frame.
        late_.push_back(frame);
        return;
    }
    const std::vector<uint8_t>& record = recordOf(frame, source_, scratch_);
    const WexlorRecordHeader header = WexlorRecord_ReadHeader(record.data());
    if (!writer_.sink().write(record.data(), header) && !late) order_.unplace();
}

void OutputPlan::writeWaiting(const UnitKey* limit) {
    while (!waiting_.empty() && (limit == nullptr || waiting_.top().key() < *limit)) {
        // Written before the pop, as the frame is passed by reference to the top of the queue.
        writeUnreleased(waiting_.top());
        waiting_.pop();
    }
}

void OutputPlan::afterBatch(std::vector<UnreleasedFrame> refused) {
    if (keepUnreleased_) {
        for (UnreleasedFrame& frame : refused) waiting_.push(std::move(frame));
    }
    // Whoever reads a pipe sees the frames after each batch; a regular file gets its name only at
    // the commit, so it can stay buffered.
    if (target_.isDirect()) writer_.flush();
}

void OutputPlan::finish(std::vector<UnreleasedFrame> unreleased) {
    writeWaiting(nullptr);
    if (target_.isDirect()) {
        // What was written directly cannot be reordered, so these frames go at the end, and
        // place() counts as late those stamped before the newest unit.
        if (keepUnreleased_) {
            for (const UnreleasedFrame& frame : unreleased) writeUnreleased(frame);
        }
        closeFirst();
        target_.commit();
        return;
    }
    std::vector<UnreleasedFrame> extras = std::move(late_);
    late_.clear();
    if (keepUnreleased_) {
        for (UnreleasedFrame& frame : unreleased) extras.push_back(std::move(frame));
    }
    // Has to come before the merge, which reads this file back and needs its buffered bytes and
    // end record in it.
    closeFirst();
    if (extras.empty()) {
        target_.commit();
        return;
    }
    mergeInto(std::move(extras));
}

void OutputPlan::closeFirst() {
    // A record stream ends with an end-of-stream record, as the library's own output does.
    WexlorRecordHeader end{};
    end.recordType = WEXLOR_END_OF_STREAM_TYPE;
    end.recordLength = WEXLOR_END_OF_STREAM_OUTPUT_SIZE - WEXLOR_RECORD_LENGTH_OFFSET;
    uint8_t endRecord[WEXLOR_END_OF_STREAM_OUTPUT_SIZE] = {};
    WexlorRecord_WriteHeader(endRecord, &end);
    // Goes straight to the sink and past order_, so that it does not count as a frame.
    writer_.sink().write(endRecord, end);
    writer_.close(warnings_);
}

void OutputPlan::mergeInto(std::vector<UnreleasedFrame> extras) {
    // Stable, as the pieces of a group have equal keys and must keep the order they were collected
    // in.
    std::stable_sort(
        extras.begin(), extras.end(),
        [](const UnreleasedFrame& a, const UnreleasedFrame& b) { return a.key() < b.key(); });
    // Every frame is written again; what was restamped or left out stays counted, and the
    // second pass adds only what it does to the merged frames.
    counts_.framesOut = 0;
    // Opened on the same final path but under a temporary name of its own, so the first output
    // stays readable during the merge. target_ is not committed on this path, and its destructor
    // removes the first file.
    OutputFile second(options_.output);
    Writer merged(format_, second, capture_, metadata_, options_.restamp, true, counts_);
    if (merged.capture() != nullptr) {
        mergeCapture(target_.writtenPath(), *merged.capture(), order_, *index_, extras, source_);
    } else {
        mergeRecordStream(target_.writtenPath(), *merged.records(), order_, *index_, extras,
                          source_);
    }
    merged.close(warnings_);
    second.commit();
}

}  // namespace wexlor_cli

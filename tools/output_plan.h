// The output of a run and how it is written. A file (or anything that can be read back) gets the
// library's frames in time order: frames that come out later than --low allowed are left out of
// the first pass and, with the frames the library did not give out, merged in where they belong
// by a second pass over it (only when there are such frames). A pipe or other output that cannot
// be read back gets every frame as soon as it is known: the library's frames as they come out,
// the rest of the unreleased frames after the last one; frames written out of time order are
// counted and warned about. Refused records, known at once, wait until the library's output
// reaches their time and are written there, in both kinds of output.
#pragma once

#include <memory>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "capture_reader.h"
#include "capture_writer.h"
#include "command_line.h"
#include "kept_frames.h"
#include "output_file.h"
#include "output_order.h"
#include "record_events.h"
#include "record_stream_writer.h"
#include "run_counts.h"
#include "unit_index.h"

namespace wexlor_cli {

// The writer of one output: a capture through libwiretap, or a record stream.
class Writer {
public:
    // capture: the capture being read, or null for a record stream. secondPass: the output is
    // written again from a first one, all interfaces first.
    Writer(OutputFormat format, OutputFile& output, const CaptureReader* capture,
           FrameMetadataStore& metadata, bool restamp, bool secondPass, RunCounts& counts);

    RecordSink& sink();
    CaptureWriter* capture() { return capture_.get(); }
    RecordStreamWriter* records() { return records_.get(); }
    void flush();
    // Closes the writer so that everything it wrote is in its file; collects its warnings.
    void close(std::set<std::string>& warnings);

private:
    OutputFile& output_;
    std::unique_ptr<CaptureWriter> capture_;
    std::unique_ptr<RecordStreamWriter> records_;
};

class OutputPlan : public RecordEvents {
public:
    // keepUnreleased: the frames the library does not give out are written (not
    // --drop-incomplete).
    // source: reads unreleased frames again where only their place was kept.
    OutputPlan(const Options& options, RecordSource& source, const CaptureReader* capture,
               FrameMetadataStore& metadata, bool keepUnreleased, RunCounts& counts);

    void released(const uint8_t* record, const WexlorRecordHeader& header) override;
    // After each batch: the refused records wait for their time; a pipe gets everything
    // written so far.
    void afterBatch(std::vector<UnreleasedFrame> refused);
    // At the end: writes or merges the unreleased frames and the late ones, and commits.
    void finish(std::vector<UnreleasedFrame> unreleased);

    const std::string& name() const { return target_.name(); }
    const std::set<std::string>& warnings() const { return warnings_; }

private:
    // Places a frame that the library did not give out, and writes it or keeps it for the
    // merge.
    void writeUnreleased(const UnreleasedFrame& frame);
    // Writes the waiting refused records stamped before `limit`, or all of them.
    void writeWaiting(const UnitKey* limit);
    void closeFirst();
    void mergeInto(std::vector<UnreleasedFrame> extras);

    const Options& options_;
    RecordSource& source_;
    std::vector<uint8_t> scratch_;
    const CaptureReader* capture_;
    FrameMetadataStore& metadata_;
    const bool keepUnreleased_;
    const OutputFormat format_;
    RunCounts& counts_;
    OutputFile target_;
    Writer writer_;
    std::unique_ptr<UnitIndex> index_;  // a file's units in order, for a second pass
    OutputOrder order_;
    std::vector<UnreleasedFrame> late_;  // a file's late frames, by unit key
    struct Later {
        bool operator()(const UnreleasedFrame& a, const UnreleasedFrame& b) const {
            return b.key() < a.key();
        }
    };
    std::priority_queue<UnreleasedFrame, std::vector<UnreleasedFrame>, Later> waiting_;
    std::set<std::string> warnings_;
};

}  // namespace wexlor_cli

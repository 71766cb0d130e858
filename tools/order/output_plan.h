// The output of a run and how it is written, in the file order of unit_key.h. What comes out of
// the library arrives in units: a released group (a record of verdict 0 and the records behind
// it that continue it), or any other record alone. A file (anything that can be read back) gets
// its units in one pass, except those late in key order: they go to the file of late units
// (late_units.h) and are copied in where they belong by a second pass, which copies the first
// output's bytes around them (only when there are such units). A pipe or other output that
// cannot be read back gets every record as it comes out of the library; the units out of order
// there are counted, and the released ones warned about.
#pragma once

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/run_counts.h"
#include "formats/capture_reader.h"
#include "formats/output_file.h"
#include "formats/output_writer.h"
#include "order/late_units.h"
#include "order/output_order.h"
#include "order/unit_index.h"
#include "session/library_session.h"

namespace wexlor_cli {

// What the command line says of the output.
struct OutputSettings {
    std::string path;  // "-" for standard output
    OutputFormat format = OutputFormat::kAuto;
    bool dropIncomplete = false;  // leave out the frames of a verdict other than released
    bool annotate = false;        // pcapng comments naming the verdicts
    bool restamp = false;
};

class OutputPlan : public RetrievalConsumer {
public:
    // capture: the capture being read, or null for a record stream.
    OutputPlan(const OutputSettings& settings, CaptureReader* capture, FrameMetadataStore& metadata,
               RunCounts& counts);

    bool take(const uint8_t* records, uint64_t size) override;
    // After each batch: a pipe gets everything written so far.
    void afterBatch();
    // At the end of the stream: the last unit, the second pass when there are late units, and
    // the commit.
    void finish();

    const std::string& name() const { return target_.name(); }
    const std::set<std::string>& warnings() const { return warnings_; }

private:
    // The unit being gathered: its key and records, those of earlier retrievals copied aside.
    struct Unit {
        bool open = false;
        bool released = false;
        UnitKey key;
        uint64_t frames = 0;
        WexlorRecordHeader first{};  // the header of its first record
        std::vector<uint8_t> carried;
        const uint8_t* start = nullptr;  // in the current retrieval
        uint64_t bytes = 0;
    };

    void count(const WexlorRecordHeader& header);
    // One record out of the library, in its order.
    void arrive(const uint8_t* record, const WexlorRecordHeader& header, uint64_t span);
    void closeUnit();
    template <typename Each>
    void eachRecord(const Unit& unit, Each&& each) const;
    void writeLate(const Unit& unit);
    // A record left out with --drop-incomplete: what waits for it is let go.
    void forget(const WexlorRecordHeader& header);
    void closeFirst();
    void secondPass();

    const OutputSettings options_;
    CaptureReader* capture_;
    FrameMetadataStore& metadata_;
    const OutputFormat format_;
    RunCounts& counts_;
    std::unique_ptr<InputInterfaces> interfaces_;
    OutputFile target_;
    Writer writer_;
    std::unique_ptr<UnitIndex> index_;  // a file's units in order, for a second pass
    std::unique_ptr<LateUnits> late_;   // made with the first late unit
    std::unique_ptr<Writer> lateWriter_;
    OutputOrder order_;
    Unit unit_;
    uint64_t framesEnd_ = 0;  // where the first output's frames end
    std::set<std::string> warnings_;
};

}  // namespace wexlor_cli

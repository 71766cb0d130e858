// What a run did, as the summary reports it.
#pragma once

#include <cstdint>

namespace wexlor_cli {

struct RunCounts {
    // Frames of a group given up, or replaced by a repeat (verdicts 1 to 4).
    uint64_t givenUp() const { return verdicts[1] + verdicts[2] + verdicts[3] + verdicts[4]; }

    uint64_t framesIn = 0;   // records read from the input and offered to the library
    uint64_t framesOut = 0;  // frames written to the output
    // Datagrams or messages of several pieces that the library released as a group: a record
    // of verdict 0 followed by records that continue it (record_fields.h).
    uint64_t groupsCollated = 0;
    uint64_t framesInGroups = 0;
    // Frames given out with each verdict (WEXLOR_VERDICT_... >> 8): released, replaced
    // repeats, displaced by a newer group under the same key, expired, open at the end, and
    // (mode 1) UDP frames without a SOME/IP message.
    uint64_t verdicts[6] = {};
    // Of the frames of a group the library gave up: those captured shorter than their wire
    // length.
    uint64_t heldCapturedShort = 0;
    // The frames of a non-zero verdict were written (not with --drop-incomplete).
    bool unreleasedWritten = false;
    // The library's own count of records handed to a collator.
    uint64_t collatedFrames = 0;
    // Input frames stamped earlier than the frame before them.
    uint64_t outOfOrder = 0;
    // Frames the library released later than --low allowed (output_order.h), and the largest
    // number of frames stamped later that were written before one of them.
    uint64_t lateFrames = 0;
    uint64_t largestLateness = 0;
    // The late frames were put in their place in the output (a file), not written where they
    // came (a pipe).
    bool latePlaced = false;
    // Output timestamps raised to that of the frame before (--restamp).
    uint64_t restamped = 0;
    // Records the output format cannot hold (left out), and packets whose comments or options
    // pcap output could not keep.
    uint64_t notWritable = 0;
    uint64_t optionsNotKept = 0;
};

}  // namespace wexlor_cli

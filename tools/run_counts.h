// What a run did, as the summary reports it.
#pragma once

#include <cstdint>

namespace wexlor_cli {

struct RunCounts {
    uint64_t framesIn = 0;        // records read from the input and offered to the library
    uint64_t framesOut = 0;       // frames written to the output, those the library kept included
    uint64_t framesReleased = 0;  // frame records the library gave out
    // Datagrams or messages of several pieces that the library completed: a first piece that
    // went through a collator followed by pieces that carry WEXLOR_CONTINUATION_FLAG
    // (group_counter.h). A group split in the output by a late frame or another group is still one;
    // a group that completed as a single piece carries no flag and is not counted.
    uint64_t groupsCollated = 0;
    uint64_t framesInGroups = 0;
    // Mode 1: UDP frames whose payload holds no SOME/IP message, refused by the library
    // (status 9).
    uint64_t refusedWithoutSomeIp = 0;
    // Frames the library accepted but never gave out: pieces of groups still incomplete at
    // the end of the stream, and earlier copies of a piece that a repeat replaced.
    uint64_t framesHeld = 0;
    uint64_t framesReplaced = 0;
    // Of the held frames: those captured shorter than their wire length, and those whose
    // length says that the FCS setting (--fcs) looks wrong for them.
    uint64_t heldCapturedShort = 0;
    uint64_t heldFcsSuspect = 0;
    bool heldFcsSuspectWithFcs = false;  // the suspects were read with an FCS (--fcs)
    // The frames the library did not give out were written at their own time (not with
    // --drop-incomplete).
    bool unreleasedWritten = false;
    // The library's own count of records handed to a collator.
    uint64_t collatedFrames = 0;
    // Input frames stamped earlier than the frame before them.
    uint64_t outOfOrder = 0;
    // Output timestamps raised to that of the frame before (--restamp).
    uint64_t restamped = 0;
    // Records the output format cannot hold (left out), and packets whose comments or options
    // pcap output could not keep.
    uint64_t notWritable = 0;
    uint64_t optionsNotKept = 0;
};

}  // namespace wexlor_cli

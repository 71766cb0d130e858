// What a run did, as the summary reports it.
#pragma once

#include <cstdint>

namespace wexlor_cli {

struct RunCounts {
    uint64_t framesIn = 0;        // records read from the input and offered to the library
    uint64_t framesOut = 0;       // frames written to the output, unreleased ones included
    uint64_t framesReleased = 0;  // frame records the library gave out
    // Datagrams or messages of several pieces that the library completed: a frame followed by
    // frames that carry WEXLOR_CONTINUATION_FLAG (group_counter.h).
    uint64_t groupsCollated = 0;
    uint64_t framesInGroups = 0;
    // Mode 1: UDP frames whose payload holds no SOME/IP message, refused by the library
    // (status 9).
    uint64_t refusedWithoutSomeIp = 0;
    // Frames the library accepted but never gave out: pieces of groups it gave up (expired,
    // or followed by a newer group under the same key) or that were incomplete at the end,
    // and earlier copies of a piece that a repeat replaced.
    uint64_t framesHeld = 0;
    // Of the held frames: those captured shorter than their wire length.
    uint64_t heldCapturedShort = 0;
    // The frames the library did not give out were written (not with --drop-incomplete).
    bool unreleasedWritten = false;
    // The library's own count of records handed to a collator.
    uint64_t collatedFrames = 0;
    // Input frames stamped earlier than the frame before them.
    uint64_t outOfOrder = 0;
    // Frames that came out of the library later than --low allowed (output_order.h), and the
    // largest number of frames stamped later that came out before one of them. On a pipe,
    // unreleased frames written after frames stamped later count too.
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

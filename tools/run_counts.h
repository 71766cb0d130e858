// What a run did, as the summary reports it.
#pragma once

#include <cstdint>

namespace wexlor_cli {

struct RunCounts {
    uint64_t framesIn = 0;   // records read from the input and offered to the library
    uint64_t framesOut = 0;  // frame records the library gave out and the output received
    // Collated groups as seen in the output: a record followed by records that carry
    // kContinuationFlag. A group that completed with a single piece carries no flag and is not
    // counted.
    uint64_t groupsCollated = 0;
    uint64_t framesInGroups = 0;
    // Mode 1: UDP frames whose payload holds no SOME/IP message, refused by the library
    // (status 9) and therefore not in the output.
    uint64_t refusedWithoutSomeIp = 0;
    // Frames the library accepted but never gave out: they belong to datagrams or messages
    // still incomplete at the end of the stream, which the library discards.
    uint64_t framesHeld = 0;
    // The library's own count of records handed to a collator.
    uint64_t collatedFrames = 0;
};

}  // namespace wexlor_cli

// The frames that the library may never give out, kept so that they can still be written (or
// at least counted): records it refused (status 9) and copies of the records it took into a
// collator, until they come out. What is left at the end of the stream are the frames of
// groups still incomplete and the earlier copies of pieces that a repeat replaced.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "run_counts.h"

namespace wexlor_cli {

struct UnreleasedFrame {
    uint64_t timestamp = 0;
    uint64_t arrival = 0;
    std::vector<uint8_t> record;  // header and frame bytes, as the library was given them
};

class UnreleasedFrames {
public:
    // fromCapture: the records carry the tool's capture tags (capture_tags.h).
    UnreleasedFrames(uint32_t mode, bool fromCapture) : mode_(mode), fromCapture_(fromCapture) {}

    // A record (header and frame bytes, `span` of them) that the library refused.
    void noteRefused(const uint8_t* record, uint64_t span);
    // A record that the library handed to a collator.
    void noteCollated(const uint8_t* record, uint64_t span);
    // A record that came out of the library; true when it had been handed to a collator.
    bool noteReleased(uint64_t arrival);

    // At the end of the stream: counts what was never given out (held, replaced, refused and
    // the hints about them) and returns those frames ordered by timestamp, then arrival.
    std::vector<UnreleasedFrame> finish(RunCounts& counts);

private:
    struct Pending {
        std::vector<uint8_t> record;
        std::string identity;  // empty when the frame is no piece the tool recognises
        bool replaced = false;
    };

    const uint32_t mode_;
    const bool fromCapture_;
    std::vector<bool> collated_;  // by arrival number
    std::unordered_map<uint64_t, Pending> pending_;
    std::unordered_map<std::string, uint64_t> latestByIdentity_;
    std::vector<UnreleasedFrame> refused_;
};

}  // namespace wexlor_cli

// Counting the groups in the library's output as the datagrams and messages it completed: a
// first piece that went through a collator, followed by pieces that carry WEXLOR_CONTINUATION_FLAG.
// At small watermarks a late frame, or a whole other group, can stand between the pieces of a
// group; each flagged piece is therefore counted with the group of its own identity (see
// piece_facts.h) among the few groups still open, not merely with the record before it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "run_counts.h"

namespace wexlor_cli {

class GroupCounter {
public:
    explicit GroupCounter(uint32_t mode) : mode_(mode) {}

    // One frame record as it came out of the library.
    void add(const uint8_t* frame, uint32_t length, bool continued, bool collated,
             RunCounts& counts);

private:
    // Groups interleave only a few deep; older ones are forgotten.
    static constexpr std::size_t kOpenGroups = 64;

    struct Open {
        std::string identity;
        bool counted = false;  // a continuation came: the group is one of several pieces
    };

    const uint32_t mode_;
    std::deque<Open> open_;  // the most recent last
};

}  // namespace wexlor_cli

#include "group_counter.h"

#include "piece_facts.h"

namespace wexlor_cli {

void GroupCounter::add(const uint8_t* frame, uint32_t length, bool continued, bool collated,
                       RunCounts& counts) {
    if (!continued && !collated) return;
    const std::string identity = groupIdentity(mode_, frame, length).value_or(std::string());
    auto found = open_.end();
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        if (it->identity == identity) {
            found = std::next(it).base();
            break;
        }
    }
    if (continued) {
        if (found == open_.end()) {
            // A continuation without a first piece before it (it came in flagged).
            ++counts.groupsCollated;
            ++counts.framesInGroups;
            open_.push_back({identity, true});
        } else if (!found->counted) {
            ++counts.groupsCollated;
            counts.framesInGroups += 2;  // the group's first piece and this one
            found->counted = true;
        } else {
            ++counts.framesInGroups;
        }
    } else {
        // A first piece: a group of this identity begins anew.
        if (found != open_.end()) open_.erase(found);
        open_.push_back({identity, false});
    }
    if (open_.size() > kOpenGroups) open_.pop_front();
}

}  // namespace wexlor_cli

// The collation step of a stream, chosen once from its mode: none (modes 2 and 4), IPv4
// fragments (mode 3) or SOME/IP-TP segments (mode 1), over IPv4 and IPv6 with
// WEXLOR_COLLATE_IPV6. A stream holds exactly the one its mode uses, and insertion hands each
// record to it (Stream::insert → insertWith → offer).
#pragma once

#include <cstddef>
#include <variant>

#include "pipeline/collation_outcome.h"
#include "pipeline/dual_stack_fragment_collator.h"
#include "pipeline/dual_stack_someip_tp_collator.h"
#include "pipeline/ipv4_fragment_collator.h"
#include "pipeline/record_split.h"
#include "pipeline/someip_tp_collator.h"

namespace wexlor {

// The collation step of the modes that only order records: every record is passed.
struct NoCollation {
    CollationOutcome offer(const RecordView&) const noexcept { return CollationOutcome::kPassed; }
    void giveUpOpenGroups(std::size_t) const noexcept {}
    void trim() const noexcept {}
    void clear() const noexcept {}
    template <class Visit>
    void forEachPiece(Visit&&) const noexcept {}
};

using StreamCollator = std::variant<NoCollation, Ipv4FragmentCollator, SomeIpTpCollator,
                                    DualStackFragmentCollator, DualStackSomeIpTpCollator>;

}  // namespace wexlor

// What a collator does with a record offered to it.
#pragma once

namespace wexlor {

enum class CollationOutcome {
    kTaken,    // the collator stored the record and keeps it (and queued any group it completed)
    kRefused,  // refuse the record with WEXLOR_INVALID_RECORD
    kPassed,   // not for this collator: the caller queues the record
};

}  // namespace wexlor

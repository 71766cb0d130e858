// Splitting a UDP payload into SOME/IP messages with copies of their payloads: the message walk
// of someip_view.h, with the one error the reference adapter reports for malformed data.
#pragma once

#include <cstdint>
#include <vector>

#include "support/reference/someip_message.h"

namespace wexlor {

// The error every malformed SOME/IP message is reported with.
inline constexpr const char* kInvalidSomeIpData = "Container does not valid SOME/IP data";

// The messages that stand back to back in the size bytes at data, in their order, each stamped
// with timestamp. A tail of 1 to 15 bytes behind the last message (or a range that short) is
// ignored. Throws std::runtime_error(kInvalidSomeIpData) for a Protocol Version other than 1, an
// Interface Version other than 1 or 2, a message that runs past the range, or a Length too
// small for the message's own header (below 8, or below 12 with a TP header); then nothing is
// returned. No byte outside the range, nor outside the message being read, is ever read.
std::vector<SomeIpMessage> parseSomeIpMessages(const uint8_t* data, uint64_t size,
                                               uint64_t timestamp);

}  // namespace wexlor

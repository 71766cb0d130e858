// What the tool reads itself from the frames that the library kept back, for the summary: which
// piece of which group a frame is (to tell an earlier copy that a repeat replaced from a piece
// of a group that never completed), and whether its length hints at a wrong FCS setting. The
// library's grouping is not repeated here: a piece's identity holds every header field that
// could belong to its group's key, and its offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace wexlor_cli {

// The identity of an IPv4 UDP fragment (mode 3) or a SOME/IP-TP segment (mode 1) in an
// Ethernet frame (VLAN tags allowed); none for other frames.
std::optional<std::string> pieceIdentity(uint32_t mode, const uint8_t* frame, uint32_t length);

// The identity of the group the piece belongs to: its identity without the offset. None for a
// frame that is no piece the tool recognises.
std::optional<std::string> groupIdentity(uint32_t mode, const uint8_t* frame, uint32_t length);

// True when the frame's IPv4 datagram ends 4 bytes before the frame while it was read as a
// frame without FCS, or ends where the frame ends while it was read with an FCS.
bool fcsLooksWrong(const uint8_t* frame, uint32_t length, bool readWithFcs);

}  // namespace wexlor_cli

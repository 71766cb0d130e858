// Frames of other link types than Ethernet, as the library sees them and as they are written
// again. Linux cooked captures (SLL, SLL2) have their header replaced by a synthetic Ethernet
// header with the EtherType of the frame; raw IPv4 and IPv6 frames are given one in front;
// frames of any other link type, and records that are no packets, are wrapped the same way
// under kWrappedEtherType, so that they are ordered but never collated.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/capture_tags.h"

namespace wexlor_cli {

struct LinkFraming {
    LinkWrap wrap = LinkWrap::kNone;
    uint16_t etherType = 0;       // of the synthetic header, when there is one
    uint32_t linkHeaderSize = 0;  // captured bytes the synthetic header replaces
};

// How a record of `encap` with these captured bytes is framed for the library. isPacket is
// false for a record that is no packet.
LinkFraming frameFor(bool isPacket, int encap, const uint8_t* bytes, uint32_t length);

// Writes the synthetic Ethernet header with this EtherType.
void writeSyntheticHeader(uint8_t* into, uint16_t etherType);

}  // namespace wexlor_cli

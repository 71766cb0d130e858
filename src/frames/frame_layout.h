// Where the layer-3 packet of an Ethernet frame lies: the EtherType behind one VLAN tag, the
// offset of the first layer-3 byte and the number of layer-3 bytes (FCS excluded).
//
// Worked out once from the frame bytes and the record header, without reading outside the
// frame: a frame too short for its Ethernet header, its tag or its FCS has no layer-3 bytes.
#pragma once

#include <cstdint>

#include "frames/byte_order.h"

namespace wexlor {

inline constexpr uint16_t kEtherTypeIpv4 = 0x0800;
inline constexpr uint16_t kEtherTypeIpv6 = 0x86DD;
inline constexpr uint16_t kEtherTypeVlan = 0x8100;
inline constexpr uint16_t kEtherTypeServiceVlan = 0x88A8;
inline constexpr uint32_t kEthernetHeaderSize = 14;
inline constexpr uint32_t kFcsSize = 4;
// The smallest Ethernet frame, FCS and VLAN tags excluded; shorter frames are filled up to it.
inline constexpr uint32_t kEthernetMinimumFrameSize = 60;

struct FrameLayout {
    uint16_t etherType = 0;           // the outer EtherType (frame bytes 12 and 13)
    uint16_t effectiveEtherType = 0;  // behind an 802.1Q tag or an 802.1ad and a customer tag
    uint8_t tags = 0;                 // VLAN tags in front of the layer-3 packet: 0, 1 or 2
    uint32_t l3Offset = 0;            // first layer-3 byte, from the frame's start
    uint64_t l3Length = 0;            // layer-3 bytes, the FCS excluded
};

// The layout of the `length` frame bytes at frame. An end-of-stream record has none.
inline FrameLayout locateLayer3(const uint8_t* frame, uint32_t length, bool hasFcs,
                                bool endOfStream) noexcept {
    FrameLayout layout;
    // An end-of-stream record, or a frame too short for a whole Ethernet header, has no
    // EtherType and no layer-3 bytes; none of its bytes is read.
    if (endOfStream || length < kEthernetHeaderSize) {
        layout.l3Offset = endOfStream ? 0 : length;
        return layout;
    }
    layout.etherType = loadBigEndian16(frame + 12);
    layout.effectiveEtherType = layout.etherType;
    // Subtractions stop at 0: a frame too short for its FCS or its tag has no layer-3 bytes.
    auto shorten = [&layout](uint64_t by) {
        layout.l3Length = layout.l3Length > by ? layout.l3Length - by : 0;
    };
    layout.l3Length = length - kEthernetHeaderSize;
    if (hasFcs) shorten(kFcsSize);
    layout.l3Offset = kEthernetHeaderSize;
    if (layout.etherType == kEtherTypeVlan && length >= 18) {
        layout.effectiveEtherType = loadBigEndian16(frame + 16);
        layout.tags = 1;
        shorten(4);
        layout.l3Offset = 18;
    } else if (layout.etherType == kEtherTypeServiceVlan && length >= 22) {
        // A service tag followed by one customer tag; the customer tag's identifier is not checked.
        layout.effectiveEtherType = loadBigEndian16(frame + 20);
        layout.tags = 2;
        shorten(8);
        layout.l3Offset = 22;
    } else if (layout.etherType == kEtherTypeVlan || layout.etherType == kEtherTypeServiceVlan) {
        // The tag itself runs past the frame: nothing behind it can be read.
        layout.l3Offset = length;
        layout.l3Length = 0;
    }
    return layout;
}

}  // namespace wexlor

#include "frames/frame_layout.h"

#include "frames/byte_order.h"

namespace wexlor {

FrameLayout locateLayer3(const uint8_t* frame, uint32_t length, bool hasFcs,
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

/*
 * Copies IPv4 addresses out of the frame and sizes a fragment's payload, relying on the header
 * length that the constructor has checked.
 */
#include "frames/ip_view.h"

#include "frames/byte_order.h"

namespace wexlor {

std::array<uint8_t, 4> IpView::ipv4Source() const noexcept {
    if (ipv4HeaderSize() == 0) return {};
    return {l3_[12], l3_[13], l3_[14], l3_[15]};
}

std::array<uint8_t, 4> IpView::ipv4Destination() const noexcept {
    if (ipv4HeaderSize() == 0) return {};
    return {l3_[16], l3_[17], l3_[18], l3_[19]};
}

uint64_t IpView::ipv4FragmentPayloadLength() const noexcept {
    const uint64_t headerSize = ipv4HeaderSize();
    if (headerSize == 0) return 0;
    if (frameLengthWithoutFcs_ <= kEthernetMinimumFrameSize + 4 * uint64_t{tags_}) {
        const uint64_t totalLength = loadBigEndian16(l3_ + 2);
        // In a 60-byte untagged frame with 46 layer-3 bytes, a 20-byte header and Total Length 28
        // give 8, not 26.
        if (totalLength >= headerSize && totalLength < l3Length_) return totalLength - headerSize;
    }
    return l3Length_ - headerSize;
}

}  // namespace wexlor

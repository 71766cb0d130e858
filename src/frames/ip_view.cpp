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
        if (totalLength >= headerSize && totalLength < l3Length_) return totalLength - headerSize;
    }
    return l3Length_ - headerSize;
}

IpLayout IpView::layout(bool skipAuthHeader) const noexcept {
    uint64_t headerSize = 0;
    uint8_t protocol = 0;
    uint64_t payloadLength = 0;
    if (isIpv4()) {
        headerSize = ipv4HeaderSize();
        if (headerSize == 0) return {};
        protocol = l3_[9];
        // The Total Length is not consulted: bytes that fill a short Ethernet frame count.
        payloadLength = l3Length_ - headerSize;
    } else if (effectiveEtherType_ == kEtherTypeIpv6) {
        if (!holds(0, kIpv6HeaderSize)) return {};
        headerSize = kIpv6HeaderSize;
        protocol = l3_[6];
        payloadLength = loadBigEndian16(l3_ + 4);
    } else {
        return {};
    }
    if (skipAuthHeader && protocol == kIpProtocolAuthHeader) {
        if (!holds(headerSize, 2)) return {};
        const uint64_t authHeaderSize = uint64_t{l3_[headerSize + 1]} * 4 + 8;
        if (!holds(headerSize, authHeaderSize)) return {};
        protocol = l3_[headerSize];
        headerSize += authHeaderSize;
        // Only an IPv6 Payload Length can claim fewer bytes than the AH occupies.
        payloadLength = payloadLength > authHeaderSize ? payloadLength - authHeaderSize : 0;
    }
    IpLayout result;
    result.readable = true;
    result.protocol = protocol;
    result.transportOffset = headerSize;
    result.payloadLength = payloadLength;
    return result;
}

uint64_t IpView::udpHeaderOffset() const noexcept {
    const IpLayout ip = layout(true);
    if (!ip.readable || ip.protocol != kIpProtocolUdp || !holds(ip.transportOffset, kUdpHeaderSize)) {
        return 0;
    }
    return ip.transportOffset;
}

}  // namespace wexlor

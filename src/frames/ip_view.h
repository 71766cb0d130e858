// Checked, non-throwing read access to the IPv4, IPv6, Authentication Header and UDP headers of
// an Ethernet frame. (The extension headers in front of an IPv6 Fragment header are walked in
// ipv6_fragment_view.h.)
//
// Every query reads the frame in place, at fixed offsets from the layer-3 start, and only after
// checking that the bytes it reads lie within the layer-3 bytes: the FCS and anything behind
// the frame are never touched, whatever the headers claim. A header that does not fit (an IPv4
// header shorter than 20 bytes or longer than the layer-3 bytes, an IPv6 header cut short, an
// AH that runs past the frame) makes the frame an IP frame without a readable header: the
// queries answer 0, false or "absent", so that such a frame is never taken for a fragment or for
// UDP.
#pragma once

#include <array>
#include <cstdint>

#include "frames/byte_order.h"
#include "frames/frame_layout.h"

namespace wexlor {

inline constexpr uint8_t kIpProtocolTcp = 6;
inline constexpr uint8_t kIpProtocolUdp = 17;
inline constexpr uint8_t kIpProtocolAuthHeader = 51;
inline constexpr uint64_t kIpv4MinimumHeaderSize = 20;
inline constexpr uint64_t kIpv6HeaderSize = 40;
inline constexpr uint64_t kUdpHeaderSize = 8;

// An IPv6 address as its 16 bytes read big-endian, in two words.
struct Ipv6Address {
    uint64_t high = 0;
    uint64_t low = 0;

    friend bool operator==(const Ipv6Address& a, const Ipv6Address& b) noexcept {
        return a.high == b.high && a.low == b.low;
    }
};

// The UDP payload of a frame as its UDP Length gives it.
struct UdpPayload {
    enum class State {
        kNoUdp,     // not an IP frame holding a whole UDP header (past one AH)
        kEmpty,     // a UDP Length of 8 or less
        kCutShort,  // the UDP Length claims more bytes than the frame holds behind the header
        kPresent,   // `size` payload bytes at `bytes`, all within the layer-3 bytes
    };
    State state = State::kNoUdp;
    uint64_t udpOffset = 0;  // where the UDP header starts, from the layer-3 start; 0 with kNoUdp
    uint16_t udpLength = 0;  // the UDP Length field as it stands; 0 with kNoUdp
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;  // UDP Length - 8 with kPresent, else 0
};

// What lies behind the IP header of an IP frame, past one AH when asked to look past it.
struct IpLayout {
    bool readable = false;         // the IP header (and the AH looked past) are within the frame
    uint8_t protocol = 0;          // the protocol byte, or the AH's Next Header past an AH
    uint64_t transportOffset = 0;  // from the layer-3 start
    uint64_t payloadLength = 0;    // bytes behind the IP header (and the AH), never below 0
};

class IpView {
public:
    // A view of the `frameLength` frame bytes at frame, laid out as `layout` says.
    IpView(const uint8_t* frame, uint32_t frameLength, bool hasFcs,
           const FrameLayout& layout) noexcept
        : l3_(frame + layout.l3Offset),
          l3Length_(layout.l3Length),
          effectiveEtherType_(layout.effectiveEtherType),
          tags_(layout.tags),
          frameLengthWithoutFcs_(hasFcs ? (frameLength > kFcsSize ? frameLength - kFcsSize : 0)
                                        : frameLength),
          ipv4HeaderSize_(readIpv4HeaderSize()) {}

    const uint8_t* l3() const noexcept { return l3_; }
    uint64_t l3Length() const noexcept { return l3Length_; }
    bool isIp() const noexcept {
        return effectiveEtherType_ == kEtherTypeIpv4 || effectiveEtherType_ == kEtherTypeIpv6;
    }
    bool isIpv4() const noexcept { return effectiveEtherType_ == kEtherTypeIpv4; }
    // True when the layer-3 bytes hold `width` bytes from `offset` on.
    bool holds(uint64_t offset, uint64_t width) const noexcept {
        return offset <= l3Length_ && width <= l3Length_ - offset;
    }

    // The IPv4 header length (IHL x 4) of an IPv4 frame that holds a whole header of at least 20
    // bytes, or 0 when the frame is not IPv4 or its header is not all there. The IPv4 queries
    // below answer 0 (or zero bytes) unless this is not 0.
    uint64_t ipv4HeaderSize() const noexcept { return ipv4HeaderSize_; }
    uint16_t ipv4Identification() const noexcept {
        return ipv4HeaderSize_ != 0 ? loadBigEndian16(l3_ + 4) : 0;
    }
    // The Protocol field of the IPv4 header.
    uint8_t ipv4Protocol() const noexcept { return ipv4HeaderSize_ != 0 ? l3_[9] : 0; }
    std::array<uint8_t, 4> ipv4Source() const noexcept;
    std::array<uint8_t, 4> ipv4Destination() const noexcept;
    // The addresses' four bytes read big-endian.
    uint32_t ipv4SourceWord() const noexcept {
        return ipv4HeaderSize_ != 0 ? loadBigEndian32(l3_ + 12) : 0;
    }
    uint32_t ipv4DestinationWord() const noexcept {
        return ipv4HeaderSize_ != 0 ? loadBigEndian32(l3_ + 16) : 0;
    }
    // True when the frame is IPv6 and holds the whole fixed 40-byte header. The IPv6 address
    // queries below answer zero otherwise.
    bool hasIpv6Header() const noexcept {
        return effectiveEtherType_ == kEtherTypeIpv6 && holds(0, kIpv6HeaderSize);
    }
    Ipv6Address ipv6Source() const noexcept { return readIpv6Address(8); }
    Ipv6Address ipv6Destination() const noexcept { return readIpv6Address(24); }

    // Bytes 6 and 7 of the IPv4 header: flags and fragment offset.
    uint16_t ipv4FlagsAndOffset() const noexcept {
        return ipv4HeaderSize_ != 0 ? loadBigEndian16(l3_ + 6) : 0;
    }
    uint32_t fragmentOffset() const noexcept {
        return uint32_t{static_cast<uint16_t>(ipv4FlagsAndOffset() & 0x1FFF)} * 8;
    }
    bool isFragment() const noexcept { return (ipv4FlagsAndOffset() & 0x3FFF) != 0; }
    bool moreFragments() const noexcept { return (ipv4FlagsAndOffset() & 0x2000) != 0; }
    bool dontFragment() const noexcept { return (ipv4FlagsAndOffset() & 0x4000) != 0; }

    // The payload bytes of an IPv4 fragment, as a receiver counts them: every byte behind the
    // IPv4 header, except in a frame of the Ethernet minimum size (60 bytes without the FCS, 4
    // more per VLAN tag) whose Total Length covers its header and is shorter than the layer-3
    // bytes: the rest is fill, and the payload ends at Total Length. Elsewhere Total Length is
    // not trusted (NICs that offload segmentation log it as 0 or wrong).
    uint64_t ipv4FragmentPayloadLength() const noexcept;

    IpLayout layout(bool skipAuthHeader) const noexcept;
    // The offset from the layer-3 start of a UDP header, past one AH, whose 8 bytes all lie in
    // the frame; 0 when there is none (a UDP header never starts at the layer-3 start).
    uint64_t udpHeaderOffset() const noexcept;
    // The UDP payload behind that header. A datagram that claims more bytes than the frame holds
    // was cut short (or lies) and is reported so rather than shortened: its contents cannot be
    // trusted.
    UdpPayload udpPayload() const noexcept;

private:
    Ipv6Address readIpv6Address(uint64_t offset) const noexcept {
        if (!hasIpv6Header()) return {};
        return {loadBigEndian64(l3_ + offset), loadBigEndian64(l3_ + offset + 8)};
    }
    uint32_t readIpv4HeaderSize() const noexcept {
        if (!isIpv4() || !holds(0, kIpv4MinimumHeaderSize)) return 0;
        const uint32_t size = uint32_t{static_cast<uint8_t>(l3_[0] & 0x0F)} * 4;
        return size >= kIpv4MinimumHeaderSize && holds(0, size) ? size : 0;
    }

    const uint8_t* l3_;
    uint64_t l3Length_;
    uint16_t effectiveEtherType_;
    uint8_t tags_;
    uint32_t frameLengthWithoutFcs_;
    uint32_t ipv4HeaderSize_;
};

inline IpLayout IpView::layout(bool skipAuthHeader) const noexcept {
    uint64_t headerSize = 0;
    uint8_t protocol = 0;
    uint64_t payloadLength = 0;
    if (isIpv4()) {
        headerSize = ipv4HeaderSize();
        if (headerSize == 0) return {};
        protocol = ipv4Protocol();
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

inline uint64_t IpView::udpHeaderOffset() const noexcept {
    const IpLayout ip = layout(true);
    if (!ip.readable || ip.protocol != kIpProtocolUdp ||
        !holds(ip.transportOffset, kUdpHeaderSize)) {
        return 0;
    }
    return ip.transportOffset;
}

inline UdpPayload IpView::udpPayload() const noexcept {
    UdpPayload payload;
    const uint64_t udp = udpHeaderOffset();
    if (udp == 0) return payload;
    payload.udpOffset = udp;
    payload.udpLength = loadBigEndian16(l3_ + udp + 4);
    if (payload.udpLength <= kUdpHeaderSize) {
        payload.state = UdpPayload::State::kEmpty;
        return payload;
    }
    const uint64_t present = l3Length_ - udp - kUdpHeaderSize;
    const uint64_t claimed = uint64_t{payload.udpLength} - kUdpHeaderSize;
    if (claimed > present) {
        payload.state = UdpPayload::State::kCutShort;
        return payload;
    }
    payload.state = UdpPayload::State::kPresent;
    payload.bytes = l3_ + udp + kUdpHeaderSize;
    payload.size = claimed;
    return payload;
}

}  // namespace wexlor

// The Fragment header of an IPv6 packet that carries a fragment of a UDP datagram, found through
// the extension headers in front of it (RFC 8200, sections 4.1 and 4.5).
//
// The walk starts at the Next Header of the fixed header and steps over at most two Hop-by-Hop
// Options, Routing or Destination Options headers, each (Hdr Ext Len + 1) x 8 bytes long, until
// it reaches a Fragment header whose own Next Header is UDP. The packet ends where its Payload
// Length says, and that end must lie within the frame's layer-3 bytes: every header walked, the
// Fragment header included, lies before it, and the fragment's payload is what stands between
// the Fragment header and that end, so Ethernet fill and the FCS never count. Anything else (no
// IPv6 header, another header in the chain, a third extension header, a header or a Payload
// Length that runs past the frame, a Payload Length that leaves no room for the Fragment header,
// a Fragment header naming anything but UDP) is no fragment here.
#pragma once

#include <cstdint>

#include "frames/byte_order.h"
#include "frames/ip_view.h"

namespace wexlor {

inline constexpr uint8_t kIpProtocolHopByHopOptions = 0;
inline constexpr uint8_t kIpProtocolRouting = 43;
inline constexpr uint8_t kIpProtocolIpv6Fragment = 44;
inline constexpr uint8_t kIpProtocolDestinationOptions = 60;
inline constexpr uint64_t kIpv6FragmentHeaderSize = 8;
// Extension headers that may stand in front of the Fragment header.
inline constexpr unsigned kIpv6MaxHeadersBeforeFragment = 2;

struct Ipv6Fragment {
    bool found = false;           // the fields below hold only when this is true
    uint32_t identification = 0;  // of the Fragment header
    uint32_t offset = 0;          // in bytes: the Fragment Offset times 8
    bool moreFragments = false;   // the M flag
    uint8_t headersBefore = 0;    // extension headers walked in front of the Fragment header
    uint64_t payloadOffset = 0;   // behind the Fragment header, from the layer-3 start
    uint32_t payloadLength = 0;   // from there to the end that the Payload Length gives

    // Offset 0 and M clear: a whole datagram in one fragment (RFC 6946).
    bool atomic() const noexcept { return offset == 0 && !moreFragments; }
};

inline bool mayPrecedeIpv6Fragment(uint8_t nextHeader) noexcept {
    return nextHeader == kIpProtocolHopByHopOptions || nextHeader == kIpProtocolRouting ||
           nextHeader == kIpProtocolDestinationOptions;
}

inline Ipv6Fragment findIpv6Fragment(const IpView& ip) noexcept {
    Ipv6Fragment fragment;
    if (!ip.hasIpv6Header()) return fragment;
    const uint8_t* const l3 = ip.l3();
    // The end of the packet, which bounds every header below.
    const uint64_t end = kIpv6HeaderSize + loadBigEndian16(l3 + 4);
    if (end > ip.l3Length()) return fragment;
    uint8_t nextHeader = l3[6];
    uint64_t at = kIpv6HeaderSize;
    unsigned walked = 0;
    while (nextHeader != kIpProtocolIpv6Fragment) {
        if (walked == kIpv6MaxHeadersBeforeFragment || !mayPrecedeIpv6Fragment(nextHeader) ||
            end - at < 2) {
            return fragment;
        }
        const uint64_t size = (uint64_t{l3[at + 1]} + 1) * 8;
        if (size > end - at) return fragment;
        nextHeader = l3[at];
        at += size;
        ++walked;
    }
    if (end - at < kIpv6FragmentHeaderSize || l3[at] != kIpProtocolUdp) return fragment;
    const uint16_t offsetAndFlags = loadBigEndian16(l3 + at + 2);
    fragment.found = true;
    fragment.identification = loadBigEndian32(l3 + at + 4);
    // The 13-bit offset stands in the top bits, so masking the three low bits gives bytes.
    fragment.offset = offsetAndFlags & 0xFFF8u;
    fragment.moreFragments = (offsetAndFlags & 1) != 0;
    fragment.headersBefore = static_cast<uint8_t>(walked);
    fragment.payloadOffset = at + kIpv6FragmentHeaderSize;
    // At most 65,535 bytes: end is at most 40 + 65,535 and the payload starts behind byte 48.
    fragment.payloadLength = static_cast<uint32_t>(end - fragment.payloadOffset);
    return fragment;
}

}  // namespace wexlor

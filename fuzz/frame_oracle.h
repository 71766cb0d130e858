// The harnesses' own reading of a frame, written apart from the library's views so that a fault
// in those shows as a disagreement: it decodes the Ethernet, IPv4 (or IPv6, with the extension
// headers in front of a Fragment header), AH, UDP and SOME/IP headers back into the builders'
// frame descriptions, from the offsets at which the builders write
// them, under the rules that docs/ip-fragments.md and docs/someip-tp.md give. Nothing outside
// the bytes it is given is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "builders/ip.h"
#include "builders/someip.h"

namespace wexlor::fuzz::oracle {

inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Where the layer-3 bytes of an Ethernet frame lie: behind one 802.1Q tag, or an 802.1ad tag and
// the customer tag behind it, and before the FCS. A frame too short for its header, its tags or
// its FCS has none.
struct Layer3 {
    uint16_t outerEtherType = 0;
    uint16_t etherType = 0;  // behind the tags
    uint32_t tags = 0;
    uint32_t offset = 0;  // of the first layer-3 byte in the frame
    uint64_t length = 0;  // layer-3 bytes, the FCS excluded
    const uint8_t* bytes = nullptr;
};

inline Layer3 layer3Of(const uint8_t* frame, uint32_t length, bool fcs) {
    Layer3 l3;
    l3.offset = length;  // no layer-3 bytes unless found below
    l3.bytes = frame + length;
    if (length < 14) return l3;
    l3.outerEtherType = l3.etherType = be16(frame + 12);
    uint32_t start = 14;
    if (l3.outerEtherType == 0x8100 || l3.outerEtherType == 0x88A8) {
        start = l3.outerEtherType == 0x8100 ? 18 : 22;
        if (length < start) return l3;  // the tags run past the frame
        l3.etherType = be16(frame + start - 2);
        l3.tags = l3.outerEtherType == 0x8100 ? 1 : 2;
    }
    l3.offset = start;
    l3.bytes = frame + start;
    const uint64_t behind = length - start;
    const uint64_t fcsBytes = fcs ? 4 : 0;
    l3.length = behind > fcsBytes ? behind - fcsBytes : 0;
    return l3;
}

// A whole IPv4 header (at least 20 bytes, IHL x 4 of them inside the layer-3 bytes).
struct Ipv4 {
    builders::Ipv4Spec fields;  // fragmentOffset in bytes, totalLength as it stands
    uint64_t headerSize = 0;
};

inline std::optional<Ipv4> ipv4Of(const Layer3& l3) {
    if (l3.etherType != 0x0800 || l3.length < 20) return std::nullopt;
    const uint8_t* const p = l3.bytes;
    Ipv4 ip;
    ip.headerSize = uint64_t{static_cast<uint8_t>(p[0] & 0x0F)} * 4;
    if (ip.headerSize < 20 || ip.headerSize > l3.length) return std::nullopt;
    ip.fields.ihl = static_cast<uint8_t>(p[0] & 0x0F);
    ip.fields.totalLength = be16(p + 2);
    ip.fields.identification = be16(p + 4);
    const uint16_t flags = be16(p + 6);
    ip.fields.reservedFlag = (flags & 0x8000) != 0;
    ip.fields.dontFragment = (flags & 0x4000) != 0;
    ip.fields.moreFragments = (flags & 0x2000) != 0;
    ip.fields.fragmentOffset = uint32_t{static_cast<uint16_t>(flags & 0x1FFF)} * 8;
    ip.fields.protocol = p[9];
    ip.fields.source = {p[12], p[13], p[14], p[15]};
    ip.fields.destination = {p[16], p[17], p[18], p[19]};
    return ip;
}

inline bool isFragment(const Ipv4& ip) {
    return ip.fields.moreFragments || ip.fields.fragmentOffset != 0;
}

// The payload of an IPv4 fragment: the bytes behind its header, ending at Total Length only in
// a frame of the Ethernet minimum size (60 bytes without the FCS, 4 more per tag) whose Total
// Length covers the header and is shorter than the layer-3 bytes, the rest being fill.
inline uint64_t fragmentPayloadLength(const Ipv4& ip, const Layer3& l3, uint32_t frameLength,
                                      bool fcs) {
    const uint64_t withoutFcs = fcs ? (frameLength > 4 ? frameLength - 4 : 0) : frameLength;
    const uint64_t total = *ip.fields.totalLength;
    if (withoutFcs <= 60 + 4 * uint64_t{l3.tags} && total >= ip.headerSize && total < l3.length) {
        return total - ip.headerSize;
    }
    return l3.length - ip.headerSize;
}

// The Fragment header of an IPv6 packet and what it says of its fragment. The packet ends at 40
// + Payload Length, which must not pass the layer-3 bytes; the chain in front of the Fragment
// header is at most two Hop-by-Hop Options (0), Routing (43) or Destination Options (60) headers
// of (Hdr Ext Len + 1) x 8 bytes, each before that end, and the Fragment header's 8 bytes lie
// before it too and name UDP.
struct Ipv6Fragment {
    builders::Ipv6FragmentSpec fields;  // addresses, Payload Length, chain, Identification
    uint32_t offset = 0;                // bytes
    bool more = false;
    uint64_t payloadOffset = 0;  // from the layer-3 start
    uint64_t payloadLength = 0;
};

inline std::array<uint8_t, 16> ipv6AddressAt(const uint8_t* p) {
    std::array<uint8_t, 16> a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = p[i];
    return a;
}

inline std::optional<Ipv6Fragment> ipv6FragmentOf(const Layer3& l3) {
    if (l3.etherType != 0x86DD || l3.length < 40) return std::nullopt;
    const uint8_t* const p = l3.bytes;
    Ipv6Fragment f;
    f.fields.ip.payloadLength = be16(p + 4);
    f.fields.ip.nextHeader = p[6];
    f.fields.ip.source = ipv6AddressAt(p + 8);
    f.fields.ip.destination = ipv6AddressAt(p + 24);
    const uint64_t packetEnd = 40 + uint64_t{*f.fields.ip.payloadLength};
    if (packetEnd > l3.length) return std::nullopt;
    // Collect the headers up to the first one that is not of the three kinds, then judge.
    uint64_t at = 40;
    uint8_t type = p[6];
    while (type == 0 || type == 43 || type == 60) {
        if (at + 2 > packetEnd) return std::nullopt;
        const uint64_t end = at + 8 * (uint64_t{p[at + 1]} + 1);
        if (end > packetEnd) return std::nullopt;
        f.fields.extensions.push_back({type, p[at + 1]});
        type = p[at];
        at = end;
    }
    if (f.fields.extensions.size() > 2 || type != 44 || at + 8 > packetEnd) return std::nullopt;
    f.fields.nextHeader = p[at];
    if (f.fields.nextHeader != 17) return std::nullopt;
    f.offset = uint32_t{be16(p + at + 2)} >> 3 << 3;
    f.more = (p[at + 3] & 1) != 0;
    f.fields.identification = be32(p + at + 4);
    f.payloadOffset = at + 8;
    f.payloadLength = packetEnd - f.payloadOffset;
    return f;
}

// What lies behind the IP header (IPv4 or IPv6), past one AH when asked.
struct Transport {
    uint8_t protocol = 0;
    uint64_t offset = 0;         // from the layer-3 start
    uint64_t payloadLength = 0;  // IPv4: every byte behind; IPv6: its Payload Length, less an AH
};

inline std::optional<Transport> transportOf(const Layer3& l3, bool pastAuthHeader) {
    Transport t;
    if (const std::optional<Ipv4> ip = ipv4Of(l3)) {
        t.protocol = ip->fields.protocol;
        t.offset = ip->headerSize;
        t.payloadLength = l3.length - ip->headerSize;
    } else if (l3.etherType == 0x86DD && l3.length >= 40) {
        t.protocol = l3.bytes[6];
        t.offset = 40;
        t.payloadLength = be16(l3.bytes + 4);
    } else {
        return std::nullopt;
    }
    if (!pastAuthHeader || t.protocol != 51) return t;
    if (l3.length < t.offset + 2) return std::nullopt;
    const uint64_t ahSize = uint64_t{l3.bytes[t.offset + 1]} * 4 + 8;
    if (ahSize > l3.length - t.offset) return std::nullopt;
    t.protocol = l3.bytes[t.offset];
    t.offset += ahSize;
    t.payloadLength = t.payloadLength > ahSize ? t.payloadLength - ahSize : 0;
    return t;
}

// A whole UDP header past one AH.
struct Udp {
    uint64_t offset = 0;  // from the layer-3 start
    builders::UdpSpec fields;
};

inline std::optional<Udp> udpOf(const Layer3& l3) {
    const std::optional<Transport> t = transportOf(l3, true);
    if (!t || t->protocol != 17 || l3.length < t->offset + 8) return std::nullopt;
    Udp udp;
    udp.offset = t->offset;
    udp.fields.sourcePort = be16(l3.bytes + t->offset);
    udp.fields.destinationPort = be16(l3.bytes + t->offset + 2);
    udp.fields.length = be16(l3.bytes + t->offset + 4);
    return udp;
}

// One SOME/IP message of a range; the payload is not copied (fields.payload stays empty).
struct Message {
    uint64_t offset = 0;  // from the range's start
    builders::SomeIpSpec fields;
    uint32_t length = 0;  // the Length field
    bool tp = false;      // a TP header follows the 16 header bytes
};

struct Messages {
    std::vector<Message> list;  // the well-formed messages, up to a malformed one
    bool wellFormed = true;
};

// The messages back to back in the range: each 8 + Length bytes, Protocol Version 1, Interface
// Version 1 or 2, a Length of at least 8 (12 with a TP header); a tail of under 16 bytes ends it.
inline Messages someIpMessagesOf(const uint8_t* data, uint64_t size) {
    Messages messages;
    uint64_t at = 0;
    while (size - at >= 16) {
        const uint8_t* const p = data + at;
        Message m;
        m.offset = at;
        m.fields.serviceId = be16(p);
        m.fields.methodId = be16(p + 2);
        m.length = be32(p + 4);
        m.fields.length = m.length;
        m.fields.clientId = be16(p + 8);
        m.fields.sessionId = be16(p + 10);
        m.fields.protocolVersion = p[12];
        m.fields.interfaceVersion = p[13];
        m.fields.messageType = p[14];
        m.fields.returnCode = p[15];
        m.tp = (m.fields.messageType & 0x20) != 0;
        const uint64_t end = at + 8 + uint64_t{m.length};
        if (m.fields.protocolVersion != 1 ||
            (m.fields.interfaceVersion != 1 && m.fields.interfaceVersion != 2) ||
            m.length < (m.tp ? 12u : 8u) || end > size) {
            messages.wellFormed = false;
            return messages;
        }
        if (m.tp) {
            const uint32_t word = be32(p + 16);
            m.fields.tpOffsetUnits = word >> 4;
            m.fields.tpFlags = static_cast<uint8_t>(word & 0x0F);
        }
        messages.list.push_back(m);
        at = end;
    }
    return messages;
}

// What the UDP payload of a frame holds, as far as its UDP Length says.
enum class SomeIpContent { kNoUdp, kNoMessage, kMalformed, kMessages };

inline SomeIpContent someIpContentOf(const Layer3& l3, Udp* udpOut, Message* first) {
    const std::optional<Udp> udp = udpOf(l3);
    if (!udp) return SomeIpContent::kNoUdp;
    *udpOut = *udp;
    const uint16_t length = *udp->fields.length;
    if (length <= 8) return SomeIpContent::kNoMessage;
    if (uint64_t{length} - 8 > l3.length - udp->offset - 8) return SomeIpContent::kMalformed;
    const Messages messages = someIpMessagesOf(l3.bytes + udp->offset + 8, length - 8u);
    if (!messages.wellFormed) return SomeIpContent::kMalformed;
    if (messages.list.empty()) return SomeIpContent::kNoMessage;
    *first = messages.list.front();
    return SomeIpContent::kMessages;
}

}  // namespace wexlor::fuzz::oracle

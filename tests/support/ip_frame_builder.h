// Building IP frames for tests: Ethernet with or without 802.1Q or 802.1ad tags, IPv4 and IPv6
// headers, an Authentication Header, UDP and TCP headers, and the fragments of an IPv4 datagram.
//
// Each layer is a function from its fields and the bytes it carries to its own bytes, so that
// tests compose exactly the frame they need. Fields that tests use to lie (IHL, lengths) can be
// set freely; the builder writes what it is told. Addresses default to documentation ranges.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/record_builder.h"

namespace wexlor::test {

inline constexpr uint16_t kEtherTypeIpv4Value = 0x0800;
inline constexpr uint16_t kEtherTypeIpv6Value = 0x86DD;
inline constexpr uint16_t kEtherTypeArpValue = 0x0806;
inline constexpr uint8_t kProtocolTcp = 6;
inline constexpr uint8_t kProtocolUdp = 17;
inline constexpr uint8_t kProtocolAuthHeader = 51;

using Ipv4Address = std::array<uint8_t, 4>;

enum class Tagging {
    kNone,
    kVlan,         // one 802.1Q tag (0x8100)
    kServiceVlan,  // an 802.1ad service tag (0x88A8) followed by an 802.1Q customer tag
};

struct EthernetSpec {
    Tagging tagging = Tagging::kNone;
    uint16_t vlanId = 10;         // the 802.1Q tag, or the customer tag behind a service tag
    uint16_t serviceVlanId = 20;  // the 802.1ad service tag
    bool padToMinimum = false;    // fill with zero bytes up to 60 bytes (before any FCS)
    bool fcs = false;             // append a 4-byte frame check sequence
};

// An Ethernet frame around the layer-3 bytes l3.
Bytes encapsulate(uint16_t etherType, const Bytes& l3, const EthernetSpec& ethernet = {});

struct Ipv4Spec {
    uint16_t identification = 0x1234;
    Ipv4Address source{198, 51, 100, 1};
    Ipv4Address destination{198, 51, 100, 2};
    uint8_t protocol = kProtocolUdp;
    uint32_t fragmentOffset = 0;  // bytes; written divided by 8
    bool moreFragments = false;
    bool dontFragment = false;
    bool reservedFlag = false;  // the top bit of byte 6
    // Header words written in the IHL field. The header has max(20, ihl x 4) bytes; options are
    // zero. An IHL below 5 still writes the fixed 20 bytes.
    uint8_t ihl = 5;
    std::optional<uint16_t> totalLength;  // default: header and payload
};

// An IPv4 packet: header (checksum filled in) followed by payload.
Bytes ipv4Packet(const Ipv4Spec& ip, const Bytes& payload);

struct Ipv6Spec {
    uint8_t nextHeader = kProtocolUdp;
    std::optional<uint16_t> payloadLength;  // default: payload.size()
};

// An IPv6 packet: the fixed 40-byte header (2001:db8::1 to 2001:db8::2) followed by payload.
Bytes ipv6Packet(const Ipv6Spec& ip, const Bytes& payload);

// An Authentication Header of payloadLen x 4 + 8 bytes, followed by payload.
Bytes authHeader(uint8_t nextHeader, uint8_t payloadLen, const Bytes& payload);

struct UdpSpec {
    uint16_t sourcePort = 30501;
    uint16_t destinationPort = 30490;
    std::optional<uint16_t> length;  // default: 8 + payload.size()
};

// A UDP datagram: 8-byte header (checksum 0) followed by payload.
Bytes udpDatagram(const Bytes& payload, const UdpSpec& udp = {});
// A TCP segment: 20-byte header without options followed by payload.
Bytes tcpSegment(const Bytes& payload, uint16_t sourcePort = 40000, uint16_t destinationPort = 80);
// An ARP request (28 bytes) for 198.51.100.2.
Bytes arpRequest();

// Ethernet / IPv4 / UDP with the given UDP payload.
Bytes ipv4UdpFrame(const Bytes& udpPayload, const Ipv4Spec& ip = {}, const UdpSpec& udp = {},
                   const EthernetSpec& ethernet = {});

// `count` bytes counting up from `first` (wrapping), so that any misplaced byte shows.
Bytes patternBytes(std::size_t count, uint8_t first = 0);

// The fragments of one IPv4 datagram whose payload (the bytes behind the IPv4 header) is
// ipPayload, each carrying fragmentSize payload bytes (a multiple of 8) except the last, in
// offset order. ip gives the common fields; its offset and MF are set per fragment.
std::vector<Bytes> ipv4Fragments(const Bytes& ipPayload, uint32_t fragmentSize,
                                 const Ipv4Spec& ip = {}, const EthernetSpec& ethernet = {});
// One fragment: ip with fragmentOffset and moreFragments as given, around the payload bytes.
Bytes ipv4Fragment(const Bytes& fragmentPayload, uint32_t offset, bool moreFragments,
                   Ipv4Spec ip = {}, const EthernetSpec& ethernet = {});

// A frame record for a frame built here: frameKind says whether its last 4 bytes are an FCS.
Bytes frameRecordOf(uint64_t timestamp, const Bytes& frame, bool hasFcs = false,
                    uint32_t recordFlags = 0);

}  // namespace wexlor::test

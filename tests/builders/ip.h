// IPv4 and IPv6 packets and what the tests carry in them: UDP datagrams, TCP segments and the
// IPsec Authentication Header; and whole Ethernet frames of one IPv4 UDP datagram or of the
// fragments of one IPv4 datagram.
//
// Each layer is a function from its fields and the bytes it carries to its own bytes, so that
// tests compose exactly the frame they need. Fields that tests use to lie (IHL, Total Length,
// Payload Length, UDP Length) can be set freely: the builders write what they are told.
// Addresses default to documentation ranges.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "builders/bytes.h"
#include "builders/ethernet.h"

namespace wexlor::builders {

// The IP protocol numbers (IPv4 Protocol, IPv6 Next Header) that test frames carry.
inline constexpr uint8_t kProtocolTcp = 6;
inline constexpr uint8_t kProtocolUdp = 17;
inline constexpr uint8_t kProtocolAuthHeader = 51;

using Ipv4Address = std::array<uint8_t, 4>;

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

// An IPv4 packet: header (TTL 64, checksum filled in) followed by payload.
Bytes ipv4Packet(const Ipv4Spec& ip, const Bytes& payload);

// The fixed 40-byte IPv6 header from 2001:db8::1 to 2001:db8::2.
struct Ipv6Spec {
    uint8_t nextHeader = kProtocolUdp;
    std::optional<uint16_t> payloadLength;  // default: payload.size()
};

Bytes ipv6Packet(const Ipv6Spec& ip, const Bytes& payload);

// An Authentication Header of payloadLen x 4 + 8 bytes (SPI 0x1000, then sequence number and
// integrity check value as counting bytes), followed by payload.
Bytes authHeader(uint8_t nextHeader, uint8_t payloadLen, const Bytes& payload);

// A TCP segment: a 20-byte header without options (PSH and ACK set) followed by the payload.
Bytes tcpSegment(const Bytes& payload, uint16_t sourcePort = 40000, uint16_t destinationPort = 80);

// A UDP datagram: the 8-byte header (checksum 0) followed by the payload.
struct UdpSpec {
    uint16_t sourcePort = 30501;
    uint16_t destinationPort = 30490;
    std::optional<uint16_t> length;  // default: 8 + payload.size()
};

Bytes udpDatagram(const Bytes& payload, const UdpSpec& udp = {});

// Ethernet / IPv4 / UDP with the given UDP payload.
Bytes ipv4UdpFrame(const Bytes& udpPayload, const Ipv4Spec& ip = {}, const UdpSpec& udp = {},
                   const EthernetSpec& ethernet = {});

// The fragments of one IPv4 datagram whose payload (the bytes behind the IPv4 header) is
// ipPayload, each carrying fragmentSize payload bytes (a multiple of 8) except the last, in
// offset order. ip gives the common fields; its offset and MF are set per fragment.
std::vector<Bytes> ipv4Fragments(const Bytes& ipPayload, uint32_t fragmentSize,
                                 const Ipv4Spec& ip = {}, const EthernetSpec& ethernet = {});
// One fragment: ip with fragmentOffset and moreFragments as given, around the payload bytes.
Bytes ipv4Fragment(const Bytes& fragmentPayload, uint32_t offset, bool moreFragments,
                   Ipv4Spec ip = {}, const EthernetSpec& ethernet = {});

}  // namespace wexlor::builders

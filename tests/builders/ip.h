// IPv4 and IPv6 packets and what the tests carry in them: UDP datagrams, TCP segments and the
// IPsec Authentication Header; the IPv6 extension headers that stand in front of a Fragment
// header, and the Fragment header; and whole Ethernet frames of one IPv4 or IPv6 UDP datagram or
// of the fragments of one IPv4 or IPv6 datagram.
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
inline constexpr uint8_t kProtocolHopByHopOptions = 0;
inline constexpr uint8_t kProtocolTcp = 6;
inline constexpr uint8_t kProtocolUdp = 17;
inline constexpr uint8_t kProtocolRouting = 43;
inline constexpr uint8_t kProtocolIpv6Fragment = 44;
inline constexpr uint8_t kProtocolAuthHeader = 51;
inline constexpr uint8_t kProtocolDestinationOptions = 60;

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

using Ipv6Address = std::array<uint8_t, 16>;

// 2001:db8::<last>, in the documentation range.
Ipv6Address documentationIpv6Address(uint16_t last);

// The fixed 40-byte IPv6 header, from 2001:db8::1 to 2001:db8::2 unless told otherwise.
struct Ipv6Spec {
    uint8_t nextHeader = kProtocolUdp;
    std::optional<uint16_t> payloadLength;  // default: payload.size()
    Ipv6Address source = documentationIpv6Address(1);
    Ipv6Address destination = documentationIpv6Address(2);
};

Bytes ipv6Packet(const Ipv6Spec& ip, const Bytes& payload);

// A Hop-by-Hop Options, Destination Options or Routing header of (hdrExtLen + 1) x 8 bytes in
// front of payload. The options headers are filled with PadN options; the Routing header is of
// type 0 with Segments Left 0, which a receiver steps over.
Bytes ipv6ExtensionHeader(uint8_t type, uint8_t nextHeader, uint8_t hdrExtLen,
                          const Bytes& payload);

// The 8-byte Fragment header (offset in bytes, a multiple of 8) in front of payload.
Bytes ipv6FragmentHeader(uint8_t nextHeader, uint32_t offset, bool moreFragments,
                         uint32_t identification, const Bytes& payload);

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

// Ethernet / IPv6 / UDP with the given UDP payload.
Bytes ipv6UdpFrame(const Bytes& udpPayload, const Ipv6Spec& ip = {}, const UdpSpec& udp = {},
                   const EthernetSpec& ethernet = {});

// An extension header in front of the Fragment header: Hop-by-Hop Options, Routing or
// Destination Options, of (hdrExtLen + 1) x 8 bytes.
struct Ipv6Extension {
    uint8_t type = kProtocolDestinationOptions;
    uint8_t hdrExtLen = 0;
};

struct Ipv6FragmentSpec {
    // The fixed header: its Next Header is the first extension's type (or 44) and its Payload
    // Length covers everything behind it, unless ip.payloadLength says otherwise.
    Ipv6Spec ip;
    std::vector<Ipv6Extension> extensions;  // in front of the Fragment header, in this order
    uint32_t identification = 0x12345678;
    uint8_t nextHeader = kProtocolUdp;  // the Fragment header's
};

// One IPv6 fragment: the extension headers and the Fragment header (offset in bytes) around the
// fragment's payload bytes.
Bytes ipv6Fragment(const Bytes& fragmentPayload, uint32_t offset, bool moreFragments,
                   const Ipv6FragmentSpec& fragment = {}, const EthernetSpec& ethernet = {});
// The fragments of one IPv6 datagram whose fragmentable part (the bytes behind the Fragment
// header when put together) is payload, each carrying fragmentSize bytes (a multiple of 8)
// except the last, in offset order.
std::vector<Bytes> ipv6Fragments(const Bytes& payload, uint32_t fragmentSize,
                                 const Ipv6FragmentSpec& fragment = {},
                                 const EthernetSpec& ethernet = {});

}  // namespace wexlor::builders

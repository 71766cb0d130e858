// Well-formed records and frames for the seed corpus: Ethernet with or without VLAN tags,
// IPv4 (fragments among them), IPv6, an Authentication Header, UDP, TCP, SOME/IP messages and
// SOME/IP-TP segments. The C-interface harness also uses them to find out which collators the
// library has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wexlor::fuzz::seeds {

using Bytes = std::vector<uint8_t>;

inline constexpr uint16_t kIpv4 = 0x0800;
inline constexpr uint16_t kIpv6 = 0x86DD;
inline constexpr uint16_t kArp = 0x0806;
inline constexpr uint8_t kTcp = 6;
inline constexpr uint8_t kUdp = 17;
inline constexpr uint8_t kAuthHeader = 51;

void append(Bytes& to, const Bytes& part);
Bytes concat(const std::vector<Bytes>& parts);
// n bytes counting up from first.
Bytes pattern(std::size_t n, uint8_t first);

// A frame record: header, frame, `trailing` bytes the library skips.
Bytes record(uint64_t timestamp, const Bytes& frame, bool hasFcs = false, uint32_t recordFlags = 0,
             uint32_t trailing = 0);
Bytes endOfStreamRecord(uint64_t timestamp, uint32_t recordLength = 48);

enum class Tagging { kNone, kVlan, kServiceVlan };
// An Ethernet frame around l3; with fcs, 4 more bytes at the end.
Bytes ethernet(uint16_t etherType, const Bytes& l3, Tagging tagging = Tagging::kNone, bool fcs = false);

struct Ipv4Header {
    uint16_t identification = 0x1234;
    uint8_t destination[4] = {198, 51, 100, 2};
    uint8_t protocol = kUdp;
    uint32_t fragmentOffset = 0;  // bytes, a multiple of 8
    bool moreFragments = false;
    bool dontFragment = false;
    uint8_t ihl = 5;
};
Bytes ipv4(const Ipv4Header& header, const Bytes& payload);
Bytes ipv6(uint8_t nextHeader, const Bytes& payload);
// An Authentication Header of payloadLen x 4 + 8 bytes, then payload.
Bytes authHeader(uint8_t nextHeader, uint8_t payloadLen, const Bytes& payload);
Bytes udp(const Bytes& payload, uint16_t destinationPort = 30490);
Bytes tcp(const Bytes& payload);

struct SomeIpHeader {
    uint16_t serviceId = 0x1234;
    uint16_t methodId = 0x0042;
    uint16_t clientId = 0x0007;
    uint16_t sessionId = 1;
    uint8_t interfaceVersion = 1;
    uint8_t messageType = 0x02;  // with bit 0x20 a TP header follows the 16 header bytes
    uint32_t tpOffsetUnits = 0;
    uint8_t tpFlags = 0;
};
Bytes someIp(const SomeIpHeader& header, const Bytes& payload);

// The fragments of one IPv4 UDP datagram (UDP header included in the payload that is split),
// fragmentSize payload bytes each (a multiple of 8) except the last, in offset order.
std::vector<Bytes> ipv4UdpFragments(const Ipv4Header& header, const Bytes& udpPayload,
                                    uint32_t fragmentSize, Tagging tagging = Tagging::kNone);
// The segment frames (Ethernet, IPv4, UDP, SOME/IP-TP) of one message, segmentSize payload bytes
// each (a multiple of 16) except the last, in offset order.
std::vector<Bytes> someIpTpSegments(const SomeIpHeader& header, const Bytes& messagePayload,
                                    uint32_t segmentSize, const Ipv4Header& ip = {});

}  // namespace wexlor::fuzz::seeds

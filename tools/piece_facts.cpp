/*
 * Picks IPv4, UDP and SOME/IP header fields straight out of raw Ethernet frames and packs them
 * into byte strings that can be compared for equality. The identity functions and the FCS check
 * all rest on ipv4Start, where 0 means no usable IPv4 header. groupIdentity is cut from the result
 * of pieceIdentity, so the order in which fields are appended matters: the offset must stay last.
 */
#include "piece_facts.h"

#include "wexlor/wexlor.h"

namespace wexlor_cli {
namespace {

constexpr uint32_t kVlanTagSize = 4;
constexpr uint32_t kUdpHeaderSize = 8;
constexpr uint32_t kSomeIpHeaderSize = 16;
constexpr uint32_t kTpHeaderSize = 4;
constexpr uint8_t kProtocolUdp = 17;
constexpr uint8_t kTpFlag = 0x20;

uint16_t load16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

// Where the IPv4 header starts, behind up to two VLAN tags; 0 when the frame holds none.
uint32_t ipv4Start(const uint8_t* frame, uint32_t length) {
    uint32_t at = 12;
    // Looks for an EtherType at bytes 12, 16 and 20; a third tag ends the search with 0.
    for (int tags = 0; tags <= 2; ++tags) {
        if (length < at + 2) return 0;
        const uint16_t etherType = load16(frame + at);
        if (etherType == 0x0800) {
            const uint32_t start = at + 2;
            // Callers read the fixed 20 header bytes without checking the length again, so all of
            // them must be present here.
            if (length < start + 20 || frame[start] >> 4 != 4 || (frame[start] & 0x0F) < 5) {
                return 0;
            }
            return start;
        }
        if (etherType != 0x8100 && etherType != 0x88A8) return 0;
        at += kVlanTagSize;
    }
    return 0;
}

}  // namespace

std::optional<std::string> pieceIdentity(uint32_t mode, const uint8_t* frame, uint32_t length) {
    const uint32_t ip = ipv4Start(frame, length);
    if (ip == 0 || frame[ip + 9] != kProtocolUdp) return std::nullopt;
    const uint32_t headerLength = (frame[ip] & 0x0Fu) * 4;
    const uint16_t flagsAndOffset = load16(frame + ip + 6);
    std::string identity(reinterpret_cast<const char*>(frame + ip + 12), 8);  // addresses
    if (mode == WEXLOR_MODE_IPV4_FRAGMENTS) {
        identity.append(reinterpret_cast<const char*>(frame + ip + 4), 2);  // Identification
        // The mask drops the flag bits and keeps the 13-bit offset: 0x20B9 is stored as 00 B9,
        // which is 185 units of 8 bytes, or 1480.
        identity.push_back(static_cast<char>(flagsAndOffset >> 8 & 0x1F));
        identity.push_back(static_cast<char>(flagsAndOffset & 0xFF));
        return identity;
    }
    // Behind a nonzero fragment offset the payload does not begin with a UDP header, so the fields
    // below could not be found.
    if (mode != WEXLOR_MODE_SOMEIP_TP || (flagsAndOffset & 0x1FFF) != 0) return std::nullopt;
    const uint32_t udp = ip + headerLength;
    const uint32_t someIp = udp + kUdpHeaderSize;
    if (length < someIp + kSomeIpHeaderSize + kTpHeaderSize ||
        (frame[someIp + 14] & kTpFlag) == 0) {
        return std::nullopt;
    }
    identity.append(reinterpret_cast<const char*>(frame + udp), 4);          // ports
    identity.append(reinterpret_cast<const char*>(frame + someIp), 4);       // Message ID
    identity.append(reinterpret_cast<const char*>(frame + someIp + 8), 4);   // Request ID
    identity.append(reinterpret_cast<const char*>(frame + someIp + 12), 3);  // versions, type
    identity.push_back(static_cast<char>(frame[someIp + 16]));  // TP offset, without the
    identity.push_back(static_cast<char>(frame[someIp + 17]));  // More Segments flag
    identity.push_back(static_cast<char>(frame[someIp + 18]));
    identity.push_back(static_cast<char>(frame[someIp + 19] & 0xF0));
    return identity;
}

std::optional<std::string> groupIdentity(uint32_t mode, const uint8_t* frame, uint32_t length) {
    std::optional<std::string> identity = pieceIdentity(mode, frame, length);
    // The offset takes the last two bytes for a fragment and the last four for a segment.
    if (identity) identity->resize(identity->size() - (mode == WEXLOR_MODE_IPV4_FRAGMENTS ? 2 : 4));
    return identity;
}

bool fcsLooksWrong(const uint8_t* frame, uint32_t length, bool readWithFcs) {
    const uint32_t ip = ipv4Start(frame, length);
    if (ip == 0) return false;
    const uint32_t totalLength = load16(frame + ip + 2);
    const uint32_t present = length - ip;
    // With a total length of 100, a frame read without FCS is suspect when 104 bytes follow from
    // the IPv4 header on, and one read with FCS when exactly 100 do.
    return readWithFcs ? present == totalLength : present == totalLength + 4;
}

}  // namespace wexlor_cli

/*
 * Writes the header with a zero checksum field, sums it, stores the result in bytes 10 and 11 and
 * only then appends the payload, which the IPv4 checksum does not cover.
 */
#include "builders/ipv4_packet.h"

#include <algorithm>
#include <cstddef>

namespace wexlor::builders {
namespace {

uint16_t internetChecksum(const uint8_t* data, std::size_t size) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += (uint32_t{data[i]} << 8) | data[i + 1];
    // An odd last byte counts as the high half of a word padded with zero.
    if (size % 2 != 0) sum += uint32_t{data[size - 1]} << 8;
    while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

}  // namespace

Bytes ipv4Packet(const Ipv4Spec& ip, const Bytes& payload) {
    // An ihl below 5 still gets the 20 bytes of fixed fields, while the header carries the small
    // value as given.
    const std::size_t headerSize = std::max<std::size_t>(20, std::size_t{ip.ihl} * 4);
    Bytes packet;
    packet.reserve(headerSize + payload.size());
    packet.push_back(static_cast<uint8_t>(0x40 | (ip.ihl & 0x0F)));
    packet.push_back(0);  // DSCP, ECN
    appendBe16(packet, ip.totalLength.value_or(static_cast<uint16_t>(headerSize + payload.size())));
    appendBe16(packet, ip.identification);
    // The field counts units of 8 bytes: 1480 is stored as 185, and a remainder is dropped.
    uint16_t flagsAndOffset = static_cast<uint16_t>((ip.fragmentOffset / 8) & 0x1FFF);
    if (ip.reservedFlag) flagsAndOffset |= 0x8000;
    if (ip.dontFragment) flagsAndOffset |= 0x4000;
    if (ip.moreFragments) flagsAndOffset |= 0x2000;
    appendBe16(packet, flagsAndOffset);
    packet.push_back(64);  // TTL
    packet.push_back(ip.protocol);
    appendBe16(packet, 0);  // checksum, filled in below
    packet.insert(packet.end(), ip.source.begin(), ip.source.end());
    packet.insert(packet.end(), ip.destination.begin(), ip.destination.end());
    // Option space is zero-filled: ihl 6 adds 4 bytes.
    packet.resize(headerSize, 0);
    const uint16_t checksum = internetChecksum(packet.data(), headerSize);
    packet[10] = static_cast<uint8_t>(checksum >> 8);
    packet[11] = static_cast<uint8_t>(checksum);
    append(packet, payload);
    return packet;
}

}  // namespace wexlor::builders

#include "builders/ip.h"

#include <algorithm>
#include <cstddef>

namespace wexlor::builders {
namespace {

uint16_t internetChecksum(const uint8_t* data, std::size_t size) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += (uint32_t{data[i]} << 8) | data[i + 1];
    if (size % 2 != 0) sum += uint32_t{data[size - 1]} << 8;
    while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

}  // namespace

Bytes ipv4Packet(const Ipv4Spec& ip, const Bytes& payload) {
    const std::size_t headerSize = std::max<std::size_t>(20, std::size_t{ip.ihl} * 4);
    Bytes packet;
    packet.reserve(headerSize + payload.size());
    packet.push_back(static_cast<uint8_t>(0x40 | (ip.ihl & 0x0F)));
    packet.push_back(0);  // DSCP, ECN
    appendBe16(packet, ip.totalLength.value_or(static_cast<uint16_t>(headerSize + payload.size())));
    appendBe16(packet, ip.identification);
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
    packet.resize(headerSize, 0);
    const uint16_t checksum = internetChecksum(packet.data(), headerSize);
    packet[10] = static_cast<uint8_t>(checksum >> 8);
    packet[11] = static_cast<uint8_t>(checksum);
    append(packet, payload);
    return packet;
}

Bytes ipv6Packet(const Ipv6Spec& ip, const Bytes& payload) {
    Bytes packet = {0x60, 0, 0, 0};
    appendBe16(packet, ip.payloadLength.value_or(static_cast<uint16_t>(payload.size())));
    packet.push_back(ip.nextHeader);
    packet.push_back(64);  // hop limit
    const Bytes source = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    Bytes destination = source;
    destination[15] = 0x02;
    append(packet, source);
    append(packet, destination);
    append(packet, payload);
    return packet;
}

Bytes authHeader(uint8_t nextHeader, uint8_t payloadLen, const Bytes& payload) {
    const std::size_t size = std::size_t{payloadLen} * 4 + 8;
    Bytes header = {nextHeader, payloadLen, 0, 0};
    appendBe32(header, 0x00001000);  // SPI
    // Sequence number and integrity check value, as far as the size reaches.
    while (header.size() < size) header.push_back(static_cast<uint8_t>(0xA0 + header.size()));
    append(header, payload);
    return header;
}

Bytes tcpSegment(const Bytes& payload, uint16_t sourcePort, uint16_t destinationPort) {
    Bytes segment;
    appendBe16(segment, sourcePort);
    appendBe16(segment, destinationPort);
    appendBe32(segment, 1);       // sequence number
    appendBe32(segment, 0);       // acknowledgement number
    appendBe16(segment, 0x5018);  // data offset 5, PSH and ACK
    appendBe16(segment, 0xFFFF);  // window
    appendBe16(segment, 0);       // checksum
    appendBe16(segment, 0);       // urgent pointer
    append(segment, payload);
    return segment;
}

Bytes udpDatagram(const Bytes& payload, const UdpSpec& udp) {
    Bytes datagram;
    datagram.reserve(8 + payload.size());
    appendBe16(datagram, udp.sourcePort);
    appendBe16(datagram, udp.destinationPort);
    appendBe16(datagram, udp.length.value_or(static_cast<uint16_t>(8 + payload.size())));
    appendBe16(datagram, 0);  // no checksum
    append(datagram, payload);
    return datagram;
}

Bytes ipv4UdpFrame(const Bytes& udpPayload, const Ipv4Spec& ip, const UdpSpec& udp,
                   const EthernetSpec& ethernet) {
    return encapsulate(kEtherTypeIpv4Value, ipv4Packet(ip, udpDatagram(udpPayload, udp)), ethernet);
}

Bytes ipv4Fragment(const Bytes& fragmentPayload, uint32_t offset, bool moreFragments, Ipv4Spec ip,
                   const EthernetSpec& ethernet) {
    ip.fragmentOffset = offset;
    ip.moreFragments = moreFragments;
    return encapsulate(kEtherTypeIpv4Value, ipv4Packet(ip, fragmentPayload), ethernet);
}

std::vector<Bytes> ipv4Fragments(const Bytes& ipPayload, uint32_t fragmentSize, const Ipv4Spec& ip,
                                 const EthernetSpec& ethernet) {
    std::vector<Bytes> fragments;
    if (fragmentSize == 0) fragmentSize = static_cast<uint32_t>(ipPayload.size());
    std::size_t offset = 0;
    do {
        const std::size_t size = std::min<std::size_t>(fragmentSize, ipPayload.size() - offset);
        const Bytes part(ipPayload.begin() + static_cast<std::ptrdiff_t>(offset),
                         ipPayload.begin() + static_cast<std::ptrdiff_t>(offset + size));
        const bool more = offset + size < ipPayload.size();
        fragments.push_back(ipv4Fragment(part, static_cast<uint32_t>(offset), more, ip, ethernet));
        offset += size;
    } while (offset < ipPayload.size());
    return fragments;
}

}  // namespace wexlor::builders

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

Ipv6Address documentationIpv6Address(uint16_t last) {
    Ipv6Address address{0x20, 0x01, 0x0D, 0xB8};
    address[14] = static_cast<uint8_t>(last >> 8);
    address[15] = static_cast<uint8_t>(last);
    return address;
}

Bytes ipv6Packet(const Ipv6Spec& ip, const Bytes& payload) {
    Bytes packet = {0x60, 0, 0, 0};
    appendBe16(packet, ip.payloadLength.value_or(static_cast<uint16_t>(payload.size())));
    packet.push_back(ip.nextHeader);
    packet.push_back(64);  // hop limit
    packet.insert(packet.end(), ip.source.begin(), ip.source.end());
    packet.insert(packet.end(), ip.destination.begin(), ip.destination.end());
    append(packet, payload);
    return packet;
}

Bytes ipv6ExtensionHeader(uint8_t type, uint8_t nextHeader, uint8_t hdrExtLen,
                          const Bytes& payload) {
    const std::size_t size = (std::size_t{hdrExtLen} + 1) * 8;
    Bytes header = {nextHeader, hdrExtLen};
    if (type == kProtocolRouting) {
        header.push_back(0);  // Routing Type
        header.push_back(0);  // Segments Left
        header.resize(size, 0);
    } else {
        // PadN options (type 1) of at most 255 data bytes each, up to the size; a single byte
        // left over is a Pad1 option (type 0).
        while (header.size() < size) {
            if (size - header.size() == 1) {
                header.push_back(0);
                break;
            }
            const std::size_t room = size - header.size() - 2;
            const auto data = static_cast<uint8_t>(room < 255 ? room : 255);
            header.push_back(1);
            header.push_back(data);
            header.resize(header.size() + data, 0);
        }
    }
    append(header, payload);
    return header;
}

Bytes ipv6FragmentHeader(uint8_t nextHeader, uint32_t offset, bool moreFragments,
                         uint32_t identification, const Bytes& payload) {
    Bytes header = {nextHeader, 0};
    appendBe16(header, static_cast<uint16_t>((offset & 0xFFF8) | (moreFragments ? 1 : 0)));
    appendBe32(header, identification);
    append(header, payload);
    return header;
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
    forEachPiece(ipPayload, fragmentSize, [&](const Bytes& part, std::size_t offset, bool more) {
        fragments.push_back(ipv4Fragment(part, static_cast<uint32_t>(offset), more, ip, ethernet));
    });
    return fragments;
}

Bytes ipv6UdpFrame(const Bytes& udpPayload, const Ipv6Spec& ip, const UdpSpec& udp,
                   const EthernetSpec& ethernet) {
    return encapsulate(kEtherTypeIpv6Value, ipv6Packet(ip, udpDatagram(udpPayload, udp)), ethernet);
}

Bytes ipv6Fragment(const Bytes& fragmentPayload, uint32_t offset, bool moreFragments,
                   const Ipv6FragmentSpec& fragment, const EthernetSpec& ethernet) {
    Bytes chain = ipv6FragmentHeader(fragment.nextHeader, offset, moreFragments,
                                     fragment.identification, fragmentPayload);
    uint8_t next = kProtocolIpv6Fragment;
    for (std::size_t i = fragment.extensions.size(); i-- > 0;) {
        const Ipv6Extension& e = fragment.extensions[i];
        chain = ipv6ExtensionHeader(e.type, next, e.hdrExtLen, chain);
        next = e.type;
    }
    Ipv6Spec ip = fragment.ip;
    ip.nextHeader = next;
    return encapsulate(kEtherTypeIpv6Value, ipv6Packet(ip, chain), ethernet);
}

std::vector<Bytes> ipv6Fragments(const Bytes& payload, uint32_t fragmentSize,
                                 const Ipv6FragmentSpec& fragment, const EthernetSpec& ethernet) {
    std::vector<Bytes> fragments;
    forEachPiece(payload, fragmentSize, [&](const Bytes& part, std::size_t offset, bool more) {
        fragments.push_back(
            ipv6Fragment(part, static_cast<uint32_t>(offset), more, fragment, ethernet));
    });
    return fragments;
}

}  // namespace wexlor::builders

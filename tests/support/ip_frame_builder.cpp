/*
 * Builds network frames for the tests from the inside out: a transport payload is wrapped in a UDP
 * or TCP header, then in an IP packet, then in an Ethernet frame, which frameRecordOf() turns into
 * an input record. Lengths are derived from the payload unless the spec gives one, so a test can
 * also make headers that disagree with their bytes. Fragments are cut from the finished IP
 * payload, so only the first carries the start of the transport header.
 */
#include "support/ip_frame_builder.h"

#include <algorithm>

namespace wexlor::test {
namespace {

// Adds the data as big-endian 16-bit words, folds the carries back in and inverts the result. An
// odd last byte counts as the upper half of a word whose lower half is zero. The checksum field
// itself must be zero while this runs.
uint16_t internetChecksum(const uint8_t* data, std::size_t size) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += (uint32_t{data[i]} << 8) | data[i + 1];
    if (size % 2 != 0) sum += uint32_t{data[size - 1]} << 8;
    while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

uint32_t crc32(const Bytes& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (const uint8_t byte : data) {
        crc ^= byte;
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace

// Writes destination and source address, then the tags, the EtherType and the packet. Each tag
// moves the EtherType back by four bytes: offset 12 untagged, 16 with one tag, 20 with two.
Bytes encapsulate(uint16_t etherType, const Bytes& l3, const EthernetSpec& ethernet) {
    Bytes frame = {0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0x02};
    // The service tag is the outer one; this mode also passes the next test and gets the inner tag
    // behind it.
    if (ethernet.tagging == Tagging::kServiceVlan) {
        appendBe16(frame, 0x88A8);
        appendBe16(frame, ethernet.serviceVlanId);
    }
    if (ethernet.tagging != Tagging::kNone) {
        appendBe16(frame, 0x8100);
        appendBe16(frame, ethernet.vlanId);
    }
    appendBe16(frame, etherType);
    append(frame, l3);
    // 60 bytes and the four of the FCS make the Ethernet minimum of 64. The fill must come before
    // the FCS, which covers it, and no IP length counts it.
    if (ethernet.padToMinimum && frame.size() < 60) frame.resize(60, 0);
    if (ethernet.fcs) {
        // The FCS goes on the wire least significant byte first.
        const uint32_t fcs = crc32(frame);
        for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(fcs >> (8 * i)));
    }
    return frame;
}

Bytes ipv4Packet(const Ipv4Spec& ip, const Bytes& payload) {
    // Never less than the 20 fixed bytes, so an `ihl` of 3 is written into the header as it stands
    // over a complete one. An `ihl` of 6 gives 24 bytes, the last four being zero options.
    const std::size_t headerSize = std::max<std::size_t>(20, std::size_t{ip.ihl} * 4);
    Bytes packet;
    packet.push_back(static_cast<uint8_t>(0x40 | (ip.ihl & 0x0F)));
    packet.push_back(0);  // DSCP, ECN
    appendBe16(packet, ip.totalLength.value_or(static_cast<uint16_t>(headerSize + payload.size())));
    appendBe16(packet, ip.identification);
    // The spec gives the offset in bytes, the header holds units of eight: 1480 becomes 185. A
    // remainder is lost, and the upper three bits are left for the flags.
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
    // Runs once all header fields and options are in place and bytes 10 and 11 are still zero; a
    // field changed later would make it wrong.
    const uint16_t checksum = internetChecksum(packet.data(), headerSize);
    packet[10] = static_cast<uint8_t>(checksum >> 8);
    packet[11] = static_cast<uint8_t>(checksum);
    append(packet, payload);
    return packet;
}

Bytes ipv6Packet(const Ipv6Spec& ip, const Bytes& payload) {
    Bytes packet = {0x60, 0, 0, 0};
    // Unlike the IPv4 total length, this one leaves out the 40-byte header, but it does count any
    // extension header placed in `payload`.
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
    // The length field counts 32-bit words minus two: 4 gives 4 * 4 + 8 = 24 bytes. With 0 the
    // size is 8, which the fields up to the SPI already fill.
    const std::size_t size = std::size_t{payloadLen} * 4 + 8;
    Bytes header = {nextHeader, payloadLen, 0, 0};
    appendBe32(header, 0x00001000);  // SPI
    // Sequence number and integrity check value, as far as the size reaches.
    while (header.size() < size) header.push_back(static_cast<uint8_t>(0xA0 + header.size()));
    append(header, payload);
    return header;
}

Bytes udpDatagram(const Bytes& payload, const UdpSpec& udp) {
    Bytes datagram;
    appendBe16(datagram, udp.sourcePort);
    appendBe16(datagram, udp.destinationPort);
    // The UDP length includes its own 8-byte header, so an empty payload gives 8.
    appendBe16(datagram, udp.length.value_or(static_cast<uint16_t>(8 + payload.size())));
    appendBe16(datagram, 0);  // no checksum
    append(datagram, payload);
    return datagram;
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

Bytes arpRequest() {
    Bytes arp;
    appendBe16(arp, 1);       // Ethernet
    appendBe16(arp, 0x0800);  // IPv4
    arp.push_back(6);
    arp.push_back(4);
    appendBe16(arp, 1);  // request
    append(arp, {0x02, 0, 0, 0, 0, 0x02, 198, 51, 100, 1});
    // The target's hardware address is zero, as it is what the request asks for.
    append(arp, {0, 0, 0, 0, 0, 0, 198, 51, 100, 2});
    return arp;
}

Bytes ipv4UdpFrame(const Bytes& udpPayload, const Ipv4Spec& ip, const UdpSpec& udp,
                   const EthernetSpec& ethernet) {
    return encapsulate(kEtherTypeIpv4Value, ipv4Packet(ip, udpDatagram(udpPayload, udp)), ethernet);
}

// Values wrap after 255, so the pattern repeats every 256 bytes: starting at 250, index 6 holds 0.
Bytes patternBytes(std::size_t count, uint8_t first) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

Bytes ipv4Fragment(const Bytes& fragmentPayload, uint32_t offset, bool moreFragments, Ipv4Spec ip,
                   const EthernetSpec& ethernet) {
    // `ip` is a copy, so these two fields replace whatever the caller had set there without
    // changing the caller's spec.
    ip.fragmentOffset = offset;
    ip.moreFragments = moreFragments;
    return encapsulate(kEtherTypeIpv4Value, ipv4Packet(ip, fragmentPayload), ethernet);
}

// Cuts 3000 bytes at 1480 into pieces of 1480, 1480 and 40 at offsets 0, 1480 and 2960. When there
// is more than one piece, `fragmentSize` has to be a multiple of eight, because the header cannot
// express other offsets.
std::vector<Bytes> ipv4Fragments(const Bytes& ipPayload, uint32_t fragmentSize, const Ipv4Spec& ip,
                                 const EthernetSpec& ethernet) {
    std::vector<Bytes> fragments;
    // Size 0 asks for a single fragment that holds everything.
    if (fragmentSize == 0) fragmentSize = static_cast<uint32_t>(ipPayload.size());
    std::size_t offset = 0;
    // The test stands at the end so that an empty payload still gives one packet, with offset 0
    // and no more fragments.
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

Bytes frameRecordOf(uint64_t timestamp, const Bytes& frame, bool hasFcs, uint32_t recordFlags) {
    RecordSpec fields;
    fields.timestamp = timestamp;
    fields.frame = frame;
    // `hasFcs` only labels the record; no FCS is added or checked here, so it has to agree with
    // how the frame was built.
    fields.frameKind = hasFcs ? 0 : kFrameKindWithoutFcs;
    fields.recordFlags = recordFlags;
    return makeRecord(fields);
}

}  // namespace wexlor::test

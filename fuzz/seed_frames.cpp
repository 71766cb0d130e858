/*
 * Builds test packets as plain byte vectors, from the inside out: a caller wraps a payload in a
 * transport header, then an IP header, an Ethernet frame and lastly a record. The builders keep no
 * shared state, and each takes its inner layer finished, because the length fields are computed
 * from that layer's size. Record fields are little-endian and network fields big-endian, hence the
 * two families of put helpers. The two splitting functions at the end run the same chain once per
 * fragment or segment.
 */
#include "seed_frames.h"

namespace wexlor::fuzz::seeds {
namespace {

// The casts keep the low eight bits, so 0x88A8 goes out as 0x88, 0xA8.
void put16be(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void put32be(Bytes& out, uint32_t v) {
    put16be(out, static_cast<uint16_t>(v >> 16));
    put16be(out, static_cast<uint16_t>(v));
}
void put32le(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64le(Bytes& out, uint64_t v) {
    put32le(out, static_cast<uint32_t>(v));
    put32le(out, static_cast<uint32_t>(v >> 32));
}

// The fields add up to 48 bytes. Both lengths are written as given, so the caller must make them
// agree with what it appends.
Bytes header(uint32_t recordLength, uint32_t recordType, uint64_t timestamp, uint32_t frameKind,
             uint32_t dataLength, uint32_t recordFlags) {
    Bytes h;
    put32le(h, 0);
    put32le(h, recordLength);
    put32le(h, recordType);
    put32le(h, 0);
    put64le(h, timestamp);
    put64le(h, 0);
    put32le(h, frameKind);
    put32le(h, dataLength);
    put32le(h, recordFlags);
    put32le(h, 0);
    return h;
}

}  // namespace

void append(Bytes& to, const Bytes& part) { to.insert(to.end(), part.begin(), part.end()); }

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) append(out, part);
    return out;
}

// Values wrap after 255: n = 4 from 254 gives 254, 255, 0, 1.
Bytes pattern(std::size_t n, uint8_t first) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
    return out;
}

Bytes record(uint64_t timestamp, const Bytes& frame, bool hasFcs, uint32_t recordFlags,
             uint32_t trailing) {
    const auto dataLength = static_cast<uint32_t>(frame.size());
    // The record length leaves out the first 8 header bytes, so 40 of the 48 count. A 60-byte
    // frame with 4 trailing bytes gives 104, and the record spans 112. The data length stays 60,
    // which keeps the trailing bytes out of the frame.
    Bytes out = header(40 + dataLength + trailing, 1, timestamp, hasFcs ? 0 : 3, dataLength, recordFlags);
    append(out, frame);
    out.resize(out.size() + trailing, 0xEE);
    return out;
}

Bytes endOfStreamRecord(uint64_t timestamp, uint32_t recordLength) {
    Bytes out = header(recordLength, 0xF000, timestamp, 3, 0, 0);
    // The default length of 48 gives 56 bytes: the header and 8 zeros. A length below 40 still
    // leaves the 48-byte header whole.
    out.resize(recordLength + 8u > out.size() ? recordLength + 8u : out.size(), 0);
    return out;
}

Bytes ethernet(uint16_t etherType, const Bytes& l3, Tagging tagging, bool fcs) {
    Bytes frame = {0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0x02};
    // Tags go between the addresses and the EtherType, the service tag outermost.
    if (tagging == Tagging::kServiceVlan) {
        put16be(frame, 0x88A8);
        put16be(frame, 20);
        put16be(frame, 0x8100);
        put16be(frame, 10);
    } else if (tagging == Tagging::kVlan) {
        put16be(frame, 0x8100);
        put16be(frame, 10);
    }
    put16be(frame, etherType);
    append(frame, l3);
    if (fcs) append(frame, {0xDE, 0xAD, 0xBE, 0xEF});
    return frame;
}

Bytes ipv4(const Ipv4Header& h, const Bytes& payload) {
    // An ihl below 5 is still written to the header, but 20 bytes are laid out regardless. An ihl
    // of 6 gives 24 bytes, the last 4 being zero options.
    const std::size_t headerSize = h.ihl >= 5 ? std::size_t{h.ihl} * 4 : 20;
    Bytes out;
    out.push_back(static_cast<uint8_t>(0x40 | (h.ihl & 0x0F)));
    out.push_back(0);
    put16be(out, static_cast<uint16_t>(headerSize + payload.size()));
    put16be(out, h.identification);
    // The field counts units of 8 bytes: offset 1480 becomes 185 (0xB9), and 0x20B9 with more
    // fragments to follow.
    uint16_t flags = static_cast<uint16_t>((h.fragmentOffset / 8) & 0x1FFF);
    if (h.moreFragments) flags |= 0x2000;
    if (h.dontFragment) flags |= 0x4000;
    put16be(out, flags);
    out.push_back(64);
    out.push_back(h.protocol);
    put16be(out, 0);  // checksum: not read by the library
    append(out, {198, 51, 100, 1});
    append(out, {h.destination[0], h.destination[1], h.destination[2], h.destination[3]});
    out.resize(headerSize, 0);
    append(out, payload);
    return out;
}

Bytes ipv6(uint8_t nextHeader, const Bytes& payload) {
    Bytes out = {0x60, 0, 0, 0};
    // Unlike the IPv4 total length, this leaves out the 40-byte header.
    put16be(out, static_cast<uint16_t>(payload.size()));
    out.push_back(nextHeader);
    out.push_back(64);
    const Bytes source = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Bytes destination = source;
    destination[15] = 2;
    append(out, source);
    append(out, destination);
    append(out, payload);
    return out;
}

Bytes authHeader(uint8_t nextHeader, uint8_t payloadLen, const Bytes& payload) {
    Bytes out = {nextHeader, payloadLen, 0, 0};
    put32be(out, 0x100);  // SPI
    // Eight bytes are already written, so a payloadLen of 4 adds 16 filler bytes for 24 in all,
    // and 0 adds none.
    out.resize(std::size_t{payloadLen} * 4 + 8, 0x11);
    append(out, payload);
    return out;
}

Bytes udp(const Bytes& payload, uint16_t destinationPort) {
    Bytes out;
    put16be(out, 30501);
    put16be(out, destinationPort);
    // The UDP length includes its own 8-byte header.
    put16be(out, static_cast<uint16_t>(8 + payload.size()));
    put16be(out, 0);
    append(out, payload);
    return out;
}

Bytes tcp(const Bytes& payload) {
    Bytes out;
    put16be(out, 40000);
    put16be(out, 80);
    put32be(out, 1);
    put32be(out, 0);
    // The high nibble counts 4-byte words: 5 means the 20 header bytes written here.
    out.push_back(0x50);
    out.push_back(0x18);
    put16be(out, 1024);
    put32be(out, 0);
    append(out, payload);
    return out;
}

Bytes someIp(const SomeIpHeader& h, const Bytes& payload) {
    const bool tp = (h.messageType & 0x20) != 0;
    Bytes out;
    put16be(out, h.serviceId);
    put16be(out, h.methodId);
    // Length counts what follows it: 8 more header bytes, the TP header if present, and the
    // payload. A 32-byte TP payload gives 44, in a message of 52 bytes.
    put32be(out, static_cast<uint32_t>(8 + (tp ? 4 : 0) + payload.size()));
    put16be(out, h.clientId);
    put16be(out, h.sessionId);
    out.push_back(1);
    out.push_back(h.interfaceVersion);
    out.push_back(h.messageType);
    out.push_back(0);
    // The offset fills the upper 28 bits: 87 units (1392 bytes) with flag 1 gives 0x571.
    if (tp) put32be(out, (h.tpOffsetUnits << 4) | (h.tpFlags & 0x0F));
    append(out, payload);
    return out;
}

std::vector<Bytes> ipv4UdpFragments(const Ipv4Header& header, const Bytes& udpPayload,
                                    uint32_t fragmentSize, Tagging tagging) {
    // The UDP header is built once, before the split, so only the first fragment carries it and
    // its length covers the whole datagram.
    const Bytes datagram = udp(udpPayload);
    std::vector<Bytes> frames;
    // fragmentSize must not be 0, or the loop never advances. A 100-byte payload makes a 108-byte
    // datagram; split by 48, it gives offsets 0, 48 and 96, the last piece holding 12 bytes.
    for (std::size_t offset = 0; offset < datagram.size(); offset += fragmentSize) {
        const std::size_t end = offset + fragmentSize < datagram.size() ? offset + fragmentSize : datagram.size();
        // Copying the header gives every fragment the same identification, which ties them
        // together.
        Ipv4Header h = header;
        h.fragmentOffset = static_cast<uint32_t>(offset);
        h.moreFragments = end < datagram.size();
        const Bytes piece(datagram.begin() + static_cast<std::ptrdiff_t>(offset),
                          datagram.begin() + static_cast<std::ptrdiff_t>(end));
        frames.push_back(ethernet(kIpv4, ipv4(h, piece), tagging));
    }
    return frames;
}

std::vector<Bytes> someIpTpSegments(const SomeIpHeader& header, const Bytes& messagePayload,
                                    uint32_t segmentSize, const Ipv4Header& ip) {
    std::vector<Bytes> frames;
    // Each segment gets its own UDP and SOME/IP headers, so offsets count message payload only.
    // Forty bytes split by 16 give units 0, 1, 2 and flags 1, 1, 0. An empty payload yields no
    // frames, and segmentSize must not be 0.
    for (std::size_t offset = 0; offset < messagePayload.size(); offset += segmentSize) {
        const std::size_t end =
            offset + segmentSize < messagePayload.size() ? offset + segmentSize : messagePayload.size();
        SomeIpHeader h = header;
        // This bit makes someIp write the TP header: type 0x02 becomes 0x22.
        h.messageType = static_cast<uint8_t>(h.messageType | 0x20);
        h.tpOffsetUnits = static_cast<uint32_t>(offset / 16);
        h.tpFlags = end < messagePayload.size() ? 1 : 0;
        const Bytes piece(messagePayload.begin() + static_cast<std::ptrdiff_t>(offset),
                          messagePayload.begin() + static_cast<std::ptrdiff_t>(end));
        frames.push_back(ethernet(kIpv4, ipv4(ip, udp(someIp(h, piece)))));
    }
    return frames;
}

}  // namespace wexlor::fuzz::seeds

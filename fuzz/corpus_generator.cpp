// Writes the seed corpus of every harness from well-formed streams of every mode: plain records
// out of order, VLAN tags, FCS, trailing bytes, IPv4 fragments (in and out of order, DF, TCP,
// AH, IPv6 beside them), SOME/IP messages and SOME/IP-TP segments (sessions of one sender, IPv6,
// no SOME/IP content, a second message behind the first), lossy and hostile collation traffic
// (a reused key after a lost piece, overlaps, groups that expire, a late segment), end-of-stream
// records, and records of every size up to 72,000 bytes.
//
//   corpus_generator DIRECTORY
//
// creates DIRECTORY/<harness>/seed-* for each harness. The files in fuzz/corpus were made by it;
// regression inputs that the fuzzers found stand beside them as regression-*.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "builders/bytes.h"
#include "builders/ethernet.h"
#include "builders/ip.h"
#include "builders/record.h"
#include "builders/someip.h"
#include "call_script.h"
#include "wexlor/wexlor.h"

namespace {

using namespace wexlor::builders;
using wexlor::fuzz::script::ScriptWriter;
namespace fs = std::filesystem;

struct Stream {
    std::string name;
    uint32_t mode;
    std::vector<Bytes> records;
    std::vector<Bytes> frames;  // the frames of the records, for the frame harnesses
};

Bytes someIpPayloadOf(const Bytes& frame) {
    // Ethernet (14) + IPv4 (20) + UDP (8) in front of the SOME/IP bytes of an untagged frame.
    return Bytes(frame.begin() + 42, frame.end());
}

EthernetSpec ethernetWith(Tagging tagging, bool fcs = false) {
    EthernetSpec ethernet;
    ethernet.tagging = tagging;
    ethernet.fcs = fcs;
    return ethernet;
}

SomeIpSpec withPayload(SomeIpSpec fields, Bytes payload) {
    fields.payload = std::move(payload);
    return fields;
}

// The frames (Ethernet, IPv4, UDP, SOME/IP-TP) of the segments of one message.
std::vector<Bytes> segmentFrames(const SomeIpSpec& base, const Bytes& messagePayload,
                                 uint32_t segmentSize) {
    std::vector<Bytes> frames;
    for (const SomeIpSpec& segment : tpSegments(messagePayload, segmentSize, base)) {
        frames.push_back(ipv4UdpFrame(someIpMessage(segment)));
    }
    return frames;
}

// Adds frames to the stream and their records to its records, with timestamps counting up from t
// or, reversed, the last frame first with timestamps counting down from t. Returns the timestamp
// after the last one.
uint64_t addFrames(Stream& s, const std::vector<Bytes>& frames, uint64_t t, bool reversed,
                   uint32_t recordFlags = 0) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Bytes& f = reversed ? frames[frames.size() - 1 - i] : frames[i];
        s.frames.push_back(f);
        s.records.push_back(frameRecordOf(reversed ? t-- : t++, f, false, recordFlags));
    }
    return t;
}

Stream plainStream() {
    Stream s{"plain", WEXLOR_MODE_TIME_ORDER, {}, {}};
    const uint64_t timestamps[] = {5, 3, 3, 9, 1, 7};
    for (int i = 0; i < 6; ++i) {
        const Tagging tagging = i == 2   ? Tagging::kVlan
                                : i == 4 ? Tagging::kServiceVlan
                                         : Tagging::kNone;
        const Bytes frame = encapsulate(0x88B5, patternBytes(46 + 8 * i, static_cast<uint8_t>(i)),
                                        ethernetWith(tagging, i == 3));
        s.frames.push_back(frame);
        RecordSpec fields;
        fields.timestamp = timestamps[i];
        fields.frame = frame;
        fields.frameKind = i == 3 ? 0 : WEXLOR_FRAME_KIND_WITHOUT_FCS;
        fields.trailingBytes = i == 1 ? 6 : 0;
        s.records.push_back(makeRecord(fields));
    }
    const Bytes shortFrame = patternBytes(10, 0x40);
    const Bytes headerOnly = encapsulate(kEtherTypeArpValue, {});
    s.records.push_back(frameRecordOf(2, shortFrame));
    s.records.push_back(frameRecordOf(2, headerOnly));
    s.records.push_back(
        frameRecordOf(UINT64_MAX, encapsulate(kEtherTypeArpValue, patternBytes(28, 1))));
    s.records.push_back(endOfStreamRecord(0));
    return s;
}

// The IPv4 fields of the first fragment (offset 0, MF set) of a datagram.
Ipv4Spec firstFragment(uint16_t identification, uint8_t protocol) {
    Ipv4Spec ip;
    ip.identification = identification;
    ip.protocol = protocol;
    ip.moreFragments = true;
    return ip;
}

Stream fragmentStream() {
    Stream s{"fragments", WEXLOR_MODE_IPV4_FRAGMENTS, {}, {}};
    Ipv4Spec ip;
    ip.identification = 0x0101;
    std::vector<Bytes> first = ipv4Fragments(udpDatagram(patternBytes(300, 0)), 128, ip);
    ip.identification = 0x0202;
    std::vector<Bytes> second =
        ipv4Fragments(udpDatagram(patternBytes(200, 0x80)), 64, ip, ethernetWith(Tagging::kVlan));
    ip.identification = 0x0303;
    std::vector<Bytes> service = ipv4Fragments(udpDatagram(patternBytes(100, 0x33)), 64, ip,
                                               ethernetWith(Tagging::kServiceVlan));
    addFrames(s, first, 10, false);
    // The second datagram's fragments last first; the offset-0 fragment's timestamp is the key.
    uint64_t t = addFrames(s, second, 30, true, 0x10);
    for (const Bytes& f : service) s.records.push_back(frameRecordOf(40, f));
    // Fragments of 8 payload bytes filled up to the Ethernet minimum: the fill is not payload.
    ip.identification = 0x0505;
    EthernetSpec padded;
    padded.padToMinimum = true;
    for (const Bytes& f : ipv4Fragments(udpDatagram(patternBytes(16, 0x44)), 8, ip, padded)) {
        s.records.push_back(frameRecordOf(t++, f));
    }
    Ipv4Spec df = firstFragment(0x0404, kProtocolUdp);
    df.dontFragment = true;
    const Ipv4Spec tcpFragment = firstFragment(0x0505, kProtocolTcp);
    const Ipv4Spec ah = firstFragment(0x0606, kProtocolAuthHeader);
    Ipv4Spec options = firstFragment(0x0707, kProtocolUdp);
    options.ihl = 6;
    Ipv6Spec ipv6Ah;
    ipv6Ah.nextHeader = kProtocolAuthHeader;
    const std::vector<Bytes> others = {
        encapsulate(kEtherTypeIpv4Value, ipv4Packet(df, udpDatagram(patternBytes(40, 0)))),
        encapsulate(kEtherTypeIpv4Value, ipv4Packet(tcpFragment, tcpSegment(patternBytes(40, 0)))),
        encapsulate(kEtherTypeIpv4Value,
                    ipv4Packet(ah, authHeader(kProtocolUdp, 4, udpDatagram(patternBytes(24, 0))))),
        encapsulate(kEtherTypeIpv4Value, ipv4Packet(options, udpDatagram(patternBytes(24, 0)))),
        ipv4UdpFrame(patternBytes(30, 0), Ipv4Spec{}, UdpSpec{},
                     ethernetWith(Tagging::kNone, true)),
        encapsulate(kEtherTypeIpv6Value, ipv6Packet(Ipv6Spec{}, udpDatagram(patternBytes(30, 0)))),
        encapsulate(
            kEtherTypeIpv6Value,
            ipv6Packet(ipv6Ah, authHeader(kProtocolUdp, 2, udpDatagram(patternBytes(16, 0))))),
    };
    for (std::size_t i = 0; i < others.size(); ++i) {
        s.frames.push_back(others[i]);
        s.records.push_back(frameRecordOf(15, others[i], i == 4));  // the one built with an FCS
    }
    s.records.push_back(endOfStreamRecord(1));
    return s;
}

Stream segmentStream() {
    Stream s{"segments", WEXLOR_MODE_SOMEIP_TP, {}, {}};
    SomeIpSpec h = tpSegment(0, false, {});
    h.sessionId = 1;
    const std::vector<Bytes> first = segmentFrames(h, patternBytes(80, 0), 32);
    h.sessionId = 2;
    h.methodId = 0x8001;
    const std::vector<Bytes> second = segmentFrames(h, patternBytes(64, 0x40), 16);
    addFrames(s, first, 100, false);
    addFrames(s, second, 120, true);
    // Two segments of session 5, then session 6 under the same key.
    SomeIpSpec restart = tpSegment(0, false, {});
    restart.clientId = 0x0099;
    restart.sessionId = 5;
    std::vector<Bytes> five = segmentFrames(restart, patternBytes(64, 0), 16);
    restart.sessionId = 6;
    std::vector<Bytes> six = segmentFrames(restart, patternBytes(32, 0), 16);
    s.records.push_back(frameRecordOf(130, five[0]));
    s.records.push_back(frameRecordOf(131, five[1]));
    for (const Bytes& f : six) s.records.push_back(frameRecordOf(132, f));

    const SomeIpSpec plain;  // an ordinary message, and one with a segment behind it
    const SomeIpSpec segment = tpSegment(0, true, patternBytes(16, 0));
    const std::vector<Bytes> others = {
        ipv4UdpFrame(someIpMessage(withPayload(plain, patternBytes(12, 0)))),
        ipv4UdpFrame(concat(
            {someIpMessage(withPayload(plain, patternBytes(4, 0))), someIpMessage(segment)})),
        encapsulate(kEtherTypeIpv6Value,
                    ipv6Packet(Ipv6Spec{}, udpDatagram(someIpMessage(segment)))),
        ipv4UdpFrame({}),
        ipv4UdpFrame(patternBytes(10, 0)),
        ipv4UdpFrame(
            concat({someIpMessage(withPayload(plain, patternBytes(8, 0))), patternBytes(6, 0)})),
        encapsulate(kEtherTypeIpv4Value,
                    ipv4Packet(Ipv4Spec{},
                               authHeader(kProtocolUdp, 1, udpDatagram(someIpMessage(segment))))),
        encapsulate(kEtherTypeIpv4Value, ipv4Packet(Ipv4Spec{}, tcpSegment(patternBytes(20, 0)))),
    };
    for (const Bytes& f : others) {
        s.frames.push_back(f);
        s.records.push_back(frameRecordOf(110, f));
    }
    s.records.push_back(endOfStreamRecord(2));
    return s;
}

// Lossy and hostile traffic for the collators: a datagram that lost its middle fragment, then a
// datagram with the same Identification and other bytes; fragments that overlap, once leaving a
// hole and once covering their datagram; first fragments that never complete (which expire
// under a small high watermark); and a SOME/IP-TP message whose last segment comes behind the
// first segment of the next session.
Stream lossyStream() {
    Stream s{"lossy", WEXLOR_MODE_IPV4_FRAGMENTS, {}, {}};
    Ipv4Spec ip;
    ip.identification = 0x0A0A;
    const std::vector<Bytes> lost = ipv4Fragments(udpDatagram(patternBytes(300, 0)), 128, ip);
    const std::vector<Bytes> reused = ipv4Fragments(udpDatagram(patternBytes(300, 0x60)), 128, ip);
    uint64_t t = 200;
    for (const Bytes* f : {&lost[0], &lost[2], &reused[0], &reused[1], &reused[2]}) {
        s.records.push_back(frameRecordOf(t++, *f));
    }
    auto piece = [](uint16_t id, uint32_t offset, std::size_t length, bool more) {
        Ipv4Spec fields;
        fields.identification = id;
        return ipv4Fragment(patternBytes(length, static_cast<uint8_t>(offset)), offset, more,
                            fields);
    };
    for (const Bytes& f :
         {piece(0x0B0B, 0, 16, true), piece(0x0B0B, 8, 16, true), piece(0x0B0B, 32, 8, false),
          piece(0x0C0C, 16, 16, true), piece(0x0C0C, 32, 8, false), piece(0x0C0C, 0, 24, true)}) {
        s.records.push_back(frameRecordOf(t++, f));
    }
    for (uint16_t id = 0x0D00; id < 0x0D06; ++id)
        s.records.push_back(frameRecordOf(t++, piece(id, 0, 32, true)));
    SomeIpSpec h = tpSegment(0, false, {});
    h.sessionId = 1;
    const std::vector<Bytes> one = segmentFrames(h, patternBytes(48, 0), 16);
    h.sessionId = 2;
    const std::vector<Bytes> two = segmentFrames(h, patternBytes(48, 0x30), 16);
    for (const Bytes* f : {&one[0], &one[1], &two[0], &one[2], &two[1], &two[2]}) {
        s.records.push_back(frameRecordOf(t++, *f));
    }
    s.records.push_back(endOfStreamRecord(3));
    return s;
}

// IPv6: the fragments of datagrams with and without extension headers in front of their Fragment
// headers, from two senders with one Identification, out of order, with a repeat and an overlap;
// an atomic fragment; chains that are too long, name TCP or whose Payload Length runs past the
// frame; then SOME/IP-TP segments over IPv6 from two senders of one message key, interleaved.
Stream ipv6Stream() {
    Stream s{"ipv6", WEXLOR_MODE_IPV4_FRAGMENTS, {}, {}};
    Ipv6FragmentSpec plain;
    plain.identification = 0x01020304;
    Ipv6FragmentSpec chained = plain;
    chained.ip.source = documentationIpv6Address(0x11);
    chained.extensions = {{kProtocolHopByHopOptions, 0}, {kProtocolDestinationOptions, 1}};
    const std::vector<Bytes> a = ipv6Fragments(udpDatagram(patternBytes(300, 0)), 128, plain);
    const std::vector<Bytes> b = ipv6Fragments(udpDatagram(patternBytes(200, 0x50)), 64, chained,
                                               ethernetWith(Tagging::kVlan, true));
    uint64_t t = 10;
    // b's frames end with an FCS; b[1] comes twice.
    const std::pair<const Bytes*, bool> order[] = {{&a[2], false}, {&b[0], true}, {&a[0], false},
                                                   {&b[3], true},  {&b[1], true}, {&a[1], false},
                                                   {&b[2], true},  {&b[1], true}};
    for (const auto& [frame, fcs] : order) {
        s.frames.push_back(*frame);
        s.records.push_back(frameRecordOf(t++, *frame, fcs));
    }
    Ipv6FragmentSpec overlap = plain;
    overlap.identification = 0x0505;
    Ipv6FragmentSpec tooLong = plain;
    tooLong.extensions = {
        {kProtocolHopByHopOptions, 0}, {kProtocolDestinationOptions, 0}, {kProtocolRouting, 0}};
    Ipv6FragmentSpec tcp = plain;
    tcp.nextHeader = kProtocolTcp;
    Ipv6FragmentSpec pastFrame = plain;
    pastFrame.ip.payloadLength = 200;
    const std::vector<Bytes> others = {
        ipv6Fragment(patternBytes(24, 1), 0, true, overlap),
        ipv6Fragment(patternBytes(24, 2), 16, false, overlap),
        ipv6Fragment(udpDatagram(patternBytes(20, 3)), 0, false, plain),
        ipv6Fragment(patternBytes(16, 4), 0, true, tooLong),
        ipv6Fragment(patternBytes(16, 5), 0, true, tcp),
        ipv6Fragment(patternBytes(16, 6), 0, true, pastFrame),
    };
    addFrames(s, others, t, false);
    SomeIpSpec h = tpSegment(0, false, {});
    h.sessionId = 4;
    Ipv6Spec first, second;
    second.source = documentationIpv6Address(0x22);
    std::vector<Bytes> segments;
    for (const SomeIpSpec& segment : tpSegments(patternBytes(48, 0x70), 16, h)) {
        segments.push_back(ipv6UdpFrame(someIpMessage(segment), first));
        segments.push_back(ipv6UdpFrame(someIpMessage(segment), second));
    }
    addFrames(s, segments, 40, false);
    // Halves of one message and of one datagram, one over IPv4 and one over IPv6 with the same
    // address bytes (::198.51.100.1 to ::198.51.100.2): never one group.
    Ipv6Spec compatible;
    compatible.source = Ipv6Address{};
    compatible.destination = Ipv6Address{};
    const Ipv4Spec ipv4;
    std::copy(ipv4.source.begin(), ipv4.source.end(), compatible.source.begin() + 12);
    std::copy(ipv4.destination.begin(), ipv4.destination.end(),
              compatible.destination.begin() + 12);
    Ipv6FragmentSpec compatibleFragment;
    compatibleFragment.ip = compatible;
    compatibleFragment.identification = ipv4.identification;
    const std::vector<SomeIpSpec> halves = tpSegments(patternBytes(32, 0x90), 16, h);
    addFrames(s,
              {ipv4UdpFrame(someIpMessage(halves[0]), ipv4),
               ipv6UdpFrame(someIpMessage(halves[1]), compatible),
               ipv4Fragment(patternBytes(16, 0x91), 0, true, ipv4),
               ipv6Fragment(patternBytes(8, 0x92), 16, false, compatibleFragment)},
              50, false);
    s.records.push_back(endOfStreamRecord(4));
    return s;
}

void write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// "3", or "3-every-frame" with the option.
std::string modeName(uint32_t mode) {
    return std::to_string(mode & 0xFF) + ((mode & WEXLOR_COLLATE_IPV6) != 0 ? "-ipv6" : "") +
           ((mode & WEXLOR_KEEP_EVERY_FRAME) != 0 ? "-every-frame" : "");
}

// Call scripts for one stream: all of it at once, in pieces under a small high watermark with
// retrieval in small buffers, and with reset, corruption and a second stream.
void writeScripts(const fs::path& dir, const Stream& s, uint32_t mode) {
    const Bytes all = concat(s.records);
    const std::string base = "seed-" + s.name + "-mode" + modeName(mode);
    {
        ScriptWriter w;
        w.create(mode, 2, 64);
        w.insert(all);
        w.getAll(false);
        write(dir / (base + "-whole"), w.bytes());
    }
    {
        ScriptWriter w;
        w.create(mode, 1, 4);
        w.insert(all, {150, 700});
        w.get(200, false);
        w.get(4096, true);
        w.insert(all);
        w.getAll(true);
        w.insert(concat(std::vector<Bytes>(s.records.begin(), s.records.begin() + 3)));
        w.get(65535, false);
        write(dir / (base + "-pieces"), w.bytes());
    }
    {
        ScriptWriter w;
        w.create(mode, 3, 1000);
        w.insert(concat(std::vector<Bytes>(s.records.begin(), s.records.end() - 1)));
        w.statistics();
        w.corrupt(false);
        w.get(1024, false);
        w.flush();
        w.insert(all);
        w.endOfStream(0x10);
        w.getAll(false);
        w.recreate(mode, 1, 2);
        w.insert(all);
        w.getAll(false);
        write(dir / (base + "-reset"), w.bytes());
    }
}

// Call scripts of records of every size, made by the sized op from a short input: a record that
// follows the retrieval of the only record of its place, records that meet each chunk size and
// its neighbours, jumbo frames and records larger than a chunk, and in the collating modes
// IPv4 fragments and SOME/IP-TP segments of jumbo size.
void writeSizedScripts(const fs::path& dir, uint32_t mode) {
    const std::string base = "seed-sized-mode" + modeName(mode);
    {
        ScriptWriter w;
        w.create(mode, 1, 1000);
        w.sizedRecord(64, 1000);
        w.sizedRecord(4000, 1);
        w.get(65535, true);
        w.sizedRecord(9000, 2);
        w.sizedRecord(70000, 3);
        w.sizedRecord(60, 4);
        w.get(200000, false);
        w.endOfStream(0xFF);
        w.getAll(false);
        write(dir / (base + "-emptied"), w.bytes());
    }
    {
        ScriptWriter w;
        w.create(mode, 1, 1000);
        w.sizedRecord(64, 60000);
        for (uint32_t step = 4096; step <= 32768; step *= 2) w.sizedRecord(step - 48, 1);
        w.getAll(false);
        uint16_t t = 10;
        for (const uint32_t length : {65488u, 9018u, 65489u, 16335u, 72000u, 8145u, 14u}) {
            w.sizedRecord(length, t++);
            w.get(140000, t % 2 == 0);
        }
        w.endOfStream(0);
        w.getAll(false);
        w.sizedRecord(32721, 5);
        w.sizedRecord(9000, 6);
        w.getAll(true);
        write(dir / (base + "-steps"), w.bytes());
    }
    {
        // A stream that ends with 2 MB still queued, then a new one storing and retrieving in
        // the chunks the reset kept.
        ScriptWriter w;
        w.create(mode, 1, 1000);
        for (uint16_t t = 0; t < 240; ++t) w.sizedRecord(9000, t);
        w.endOfStream(0x30);
        for (uint16_t t = 0; t < 300; ++t) {
            w.sizedRecord(t % 2 == 0 ? 1518 : 64, t);
            w.get(65535, false);
        }
        w.endOfStream(0x40);
        w.getAll(false);
        write(dir / (base + "-reset"), w.bytes());
    }
    {
        // Collated pieces of jumbo size: the headers of real frames, the payload a pattern.
        auto prefixOf = [](const Bytes& frame) { return Bytes(frame.begin(), frame.begin() + 80); };
        ScriptWriter w;
        w.create(mode, 1, 1000);
        Ipv4Spec ip;
        ip.identification = 0x0909;
        const std::vector<Bytes> fragments =
            ipv4Fragments(udpDatagram(patternBytes(30000, 0)), 8976, ip);
        SomeIpSpec h = tpSegment(0, false, {});
        h.sessionId = 3;
        const std::vector<Bytes> segments = segmentFrames(h, patternBytes(40000, 0), 8992);
        uint16_t t = 100;
        for (std::size_t i = fragments.size(); i-- > 0;) {
            w.sizedRecord(static_cast<uint32_t>(fragments[i].size()), t++, prefixOf(fragments[i]));
        }
        for (const Bytes& f : segments)
            w.sizedRecord(static_cast<uint32_t>(f.size()), t++, prefixOf(f));
        if ((mode & WEXLOR_COLLATE_IPV6) != 0) {
            // IPv6 fragments of jumbo size, behind a Hop-by-Hop header, last first.
            Ipv6FragmentSpec fragmentFields;
            fragmentFields.identification = 0x0A0A0A0A;
            fragmentFields.extensions = {{kProtocolHopByHopOptions, 0}};
            const std::vector<Bytes> ipv6 =
                ipv6Fragments(udpDatagram(patternBytes(30000, 0)), 8976, fragmentFields);
            for (std::size_t i = ipv6.size(); i-- > 0;)
                w.sizedRecord(static_cast<uint32_t>(ipv6[i].size()), t++, prefixOf(ipv6[i]));
        }
        // An unfragmented datagram of 60,000 bytes, its IPv4 length set by the op.
        w.sizedRecord(60000, t++, prefixOf(ipv4UdpFrame(patternBytes(100, 0))), true);
        w.get(65535, false);
        w.endOfStream(0x20);
        w.getAll(false);
        write(dir / (base + "-pieces"), w.bytes());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const fs::path root(argv[1]);
    const fs::path scripts = root / "c_interface_fuzzer";
    const fs::path frames = root / "frame_accessor_fuzzer";
    const fs::path parser = root / "someip_parser_fuzzer";
    for (const fs::path& d : {scripts, frames, parser}) fs::create_directories(d);

    const std::vector<Stream> streams = {plainStream(), fragmentStream(), segmentStream(),
                                         lossyStream(), ipv6Stream()};
    for (const Stream& s : streams) {
        writeScripts(scripts, s, s.mode);
        if (s.mode == WEXLOR_MODE_TIME_ORDER)
            writeScripts(scripts, s, WEXLOR_MODE_TIME_ORDER_COMPAT);
        // Every stream also goes through its mode with every frame kept.
        writeScripts(scripts, s, s.mode | WEXLOR_KEEP_EVERY_FRAME);
        // The collating streams also go through the other collating mode.
        if (s.mode != WEXLOR_MODE_TIME_ORDER)
            writeScripts(scripts, s,
                         s.mode == WEXLOR_MODE_SOMEIP_TP ? WEXLOR_MODE_IPV4_FRAGMENTS
                                                         : WEXLOR_MODE_SOMEIP_TP);
        // The IPv6 stream collates in both modes with the IPv6 option, with and without every
        // frame kept; the IPv4 fragments also go through a handle with the IPv6 option.
        if (s.name == "ipv6" || s.name == "lossy") {
            for (const uint32_t mode : {WEXLOR_MODE_IPV4_FRAGMENTS, WEXLOR_MODE_SOMEIP_TP}) {
                writeScripts(scripts, s, mode | WEXLOR_COLLATE_IPV6);
                if (s.name == "ipv6")
                    writeScripts(scripts, s, mode | WEXLOR_COLLATE_IPV6 | WEXLOR_KEEP_EVERY_FRAME);
            }
        }
        int n = 0;
        for (const Bytes& f : s.frames) {
            // Control byte: bit 0 clear = no FCS; see frame_accessor_fuzzer.cpp.
            Bytes input = {0x00};
            append(input, f);
            write(frames / ("seed-" + s.name + "-" + std::to_string(n)), input);
            if (s.mode == WEXLOR_MODE_SOMEIP_TP) {
                Bytes asFrame = {0x01};
                append(asFrame, f);
                write(parser / ("seed-frame-" + std::to_string(n)), asFrame);
                Bytes asRange = {0x00};
                append(asRange, someIpPayloadOf(f));
                write(parser / ("seed-range-" + std::to_string(n)), asRange);
            }
            ++n;
        }
    }
    for (uint32_t mode = 1; mode <= 4; ++mode) writeSizedScripts(scripts, mode);
    for (const uint32_t mode : {WEXLOR_MODE_SOMEIP_TP, WEXLOR_MODE_IPV4_FRAGMENTS})
        writeSizedScripts(scripts, mode | WEXLOR_KEEP_EVERY_FRAME);
    writeSizedScripts(scripts, WEXLOR_MODE_IPV4_FRAGMENTS | WEXLOR_COLLATE_IPV6);
    {
        // Watermarks at the edges, and a record of every boundary length.
        ScriptWriter w;
        w.create(WEXLOR_MODE_TIME_ORDER, 0x8000000000000000ULL, UINT64_MAX);
        w.insert(concat({frameRecordOf(1, patternBytes(60, 0)), endOfStreamRecord(0, 40)}));
        w.getAll(false);
        w.recreate(WEXLOR_MODE_IPV4_FRAGMENTS, UINT64_MAX - 1, UINT64_MAX);
        w.insert(frameRecordOf(UINT64_MAX, patternBytes(14, 0)));
        w.endOfStream(0xFF);
        w.getAll(false);
        write(scripts / "seed-watermark-limits", w.bytes());
    }
    std::printf("seed corpus written to %s\n", root.c_str());
    return 0;
}

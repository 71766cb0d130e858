// Writes the seed corpus of every harness from well-formed streams of every mode: plain records
// out of order, VLAN tags, FCS, trailing bytes, IPv4 fragments (in and out of order, DF, TCP,
// AH, IPv6 beside them), SOME/IP messages and SOME/IP-TP segments (session restart, IPv6, no
// SOME/IP content, a second message behind the first) and end-of-stream records.
//
//   corpus_generator DIRECTORY
//
// creates DIRECTORY/<harness>/seed-* for each harness. The files in fuzz/corpus were made by it;
// regression inputs that the fuzzers found stand beside them as regression-*.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "call_script.h"
#include "seed_frames.h"
#include "wexlor/wexlor.h"

namespace {

using namespace wexlor::fuzz::seeds;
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

Stream plainStream() {
    Stream s{"plain", kModeTimeOrder, {}, {}};
    const uint64_t timestamps[] = {5, 3, 3, 9, 1, 7};
    for (int i = 0; i < 6; ++i) {
        Bytes frame = ethernet(0x88B5, pattern(46 + 8 * i, static_cast<uint8_t>(i)),
                               i == 2 ? Tagging::kVlan : i == 4 ? Tagging::kServiceVlan : Tagging::kNone,
                               i == 3);
        s.frames.push_back(frame);
        s.records.push_back(record(timestamps[i], frame, i == 3, 0, i == 1 ? 6 : 0));
    }
    const Bytes shortFrame = pattern(10, 0x40);
    const Bytes headerOnly = ethernet(kArp, {});
    s.records.push_back(record(2, shortFrame));
    s.records.push_back(record(2, headerOnly));
    s.records.push_back(record(UINT64_MAX, ethernet(kArp, pattern(28, 1))));
    s.records.push_back(endOfStreamRecord(0));
    return s;
}

Stream fragmentStream() {
    Stream s{"fragments", kModeIpv4Fragments, {}, {}};
    Ipv4Header ip;
    ip.identification = 0x0101;
    std::vector<Bytes> first = ipv4UdpFragments(ip, pattern(300, 0), 128);
    ip.identification = 0x0202;
    std::vector<Bytes> second = ipv4UdpFragments(ip, pattern(200, 0x80), 64, Tagging::kVlan);
    ip.identification = 0x0303;
    std::vector<Bytes> service = ipv4UdpFragments(ip, pattern(100, 0x33), 64, Tagging::kServiceVlan);
    uint64_t t = 10;
    for (const Bytes& f : first) {
        s.frames.push_back(f);
        s.records.push_back(record(t++, f));
    }
    // The second datagram's fragments last first; the offset-0 fragment's timestamp is the key.
    t = 30;
    for (auto it = second.rbegin(); it != second.rend(); ++it) {
        s.frames.push_back(*it);
        s.records.push_back(record(t--, *it, false, 0x10));
    }
    for (const Bytes& f : service) s.records.push_back(record(40, f));
    // Fragments of 8 payload bytes filled up to the Ethernet minimum: the fill is not payload.
    ip.identification = 0x0505;
    for (Bytes f : ipv4UdpFragments(ip, pattern(16, 0x44), 8)) {
        if (f.size() < 60) f.resize(60, 0);
        s.records.push_back(record(t++, f));
    }
    Ipv4Header df;
    df.identification = 0x0404;
    df.dontFragment = true;
    df.moreFragments = true;
    Ipv4Header tcpFragment;
    tcpFragment.identification = 0x0505;
    tcpFragment.protocol = kTcp;
    tcpFragment.moreFragments = true;
    Ipv4Header ah;
    ah.identification = 0x0606;
    ah.protocol = kAuthHeader;
    ah.moreFragments = true;
    Ipv4Header options;
    options.ihl = 6;
    options.identification = 0x0707;
    options.moreFragments = true;
    const std::vector<Bytes> others = {
        ethernet(kIpv4, ipv4(df, udp(pattern(40, 0)))),
        ethernet(kIpv4, ipv4(tcpFragment, tcp(pattern(40, 0)))),
        ethernet(kIpv4, ipv4(ah, authHeader(kUdp, 4, udp(pattern(24, 0))))),
        ethernet(kIpv4, ipv4(options, udp(pattern(24, 0)))),
        ethernet(kIpv4, ipv4(Ipv4Header{}, udp(pattern(30, 0))), Tagging::kNone, true),
        ethernet(kIpv6, ipv6(kUdp, udp(pattern(30, 0)))),
        ethernet(kIpv6, ipv6(kAuthHeader, authHeader(kUdp, 2, udp(pattern(16, 0))))),
    };
    for (std::size_t i = 0; i < others.size(); ++i) {
        s.frames.push_back(others[i]);
        s.records.push_back(record(15, others[i], i == 4));  // the one built with an FCS
    }
    s.records.push_back(endOfStreamRecord(1));
    return s;
}

Stream segmentStream() {
    Stream s{"segments", kModeSomeIpTp, {}, {}};
    SomeIpHeader h;
    h.sessionId = 1;
    const std::vector<Bytes> first = someIpTpSegments(h, pattern(80, 0), 32);
    h.sessionId = 2;
    h.methodId = 0x8001;
    const std::vector<Bytes> second = someIpTpSegments(h, pattern(64, 0x40), 16);
    uint64_t t = 100;
    for (const Bytes& f : first) {
        s.frames.push_back(f);
        s.records.push_back(record(t++, f));
    }
    t = 120;
    for (auto it = second.rbegin(); it != second.rend(); ++it) {
        s.frames.push_back(*it);
        s.records.push_back(record(t--, *it));
    }
    // Session restart: two segments of session 5, then session 6 under the same key.
    SomeIpHeader restart;
    restart.clientId = 0x0099;
    restart.sessionId = 5;
    std::vector<Bytes> five = someIpTpSegments(restart, pattern(64, 0), 16);
    restart.sessionId = 6;
    std::vector<Bytes> six = someIpTpSegments(restart, pattern(32, 0), 16);
    s.records.push_back(record(130, five[0]));
    s.records.push_back(record(131, five[1]));
    for (const Bytes& f : six) s.records.push_back(record(132, f));

    SomeIpHeader plain;  // an ordinary message, and one with a segment behind it
    SomeIpHeader segment;
    segment.messageType = 0x22;
    segment.tpFlags = 1;
    const std::vector<Bytes> others = {
        ethernet(kIpv4, ipv4(Ipv4Header{}, udp(someIp(plain, pattern(12, 0))))),
        ethernet(kIpv4, ipv4(Ipv4Header{}, udp(concat({someIp(plain, pattern(4, 0)), someIp(segment, pattern(16, 0))})))),
        ethernet(kIpv6, ipv6(kUdp, udp(someIp(segment, pattern(16, 0))))),
        ethernet(kIpv4, ipv4(Ipv4Header{}, udp({}))),
        ethernet(kIpv4, ipv4(Ipv4Header{}, udp(pattern(10, 0)))),
        ethernet(kIpv4, ipv4(Ipv4Header{}, udp(concat({someIp(plain, pattern(8, 0)), pattern(6, 0)})))),
        ethernet(kIpv4, ipv4(Ipv4Header{}, authHeader(kUdp, 1, udp(someIp(segment, pattern(16, 0)))))),
        ethernet(kIpv4, ipv4(Ipv4Header{}, tcp(pattern(20, 0)))),
    };
    for (const Bytes& f : others) {
        s.frames.push_back(f);
        s.records.push_back(record(110, f));
    }
    s.records.push_back(endOfStreamRecord(2));
    return s;
}

void write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Call scripts for one stream: all of it at once, in pieces under a small high watermark with
// retrieval in small buffers, and with reset, corruption and a second stream.
void writeScripts(const fs::path& dir, const Stream& s, uint32_t mode) {
    const Bytes all = concat(s.records);
    const std::string base = "seed-" + s.name + "-mode" + std::to_string(mode);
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

    const std::vector<Stream> streams = {plainStream(), fragmentStream(), segmentStream()};
    for (const Stream& s : streams) {
        writeScripts(scripts, s, s.mode);
        if (s.mode == kModeTimeOrder) writeScripts(scripts, s, kModeTimeOrderCompat);
        // The collating streams also go through the other collating mode.
        if (s.mode != kModeTimeOrder) writeScripts(scripts, s, s.mode == kModeSomeIpTp ? kModeIpv4Fragments : kModeSomeIpTp);
        int n = 0;
        for (const Bytes& f : s.frames) {
            // Control byte: bit 0 clear = no FCS; see frame_accessor_fuzzer.cpp.
            Bytes input = {0x00};
            append(input, f);
            write(frames / ("seed-" + s.name + "-" + std::to_string(n)), input);
            if (s.mode == kModeSomeIpTp) {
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
    {
        // Watermarks at the edges, and a record of every boundary length.
        ScriptWriter w;
        w.create(kModeTimeOrder, 0x8000000000000000ULL, UINT64_MAX);
        w.insert(concat({record(1, pattern(60, 0)), endOfStreamRecord(0, 40)}));
        w.getAll(false);
        w.recreate(kModeIpv4Fragments, UINT64_MAX - 1, UINT64_MAX);
        w.insert(record(UINT64_MAX, pattern(14, 0)));
        w.endOfStream(0xFF);
        w.getAll(false);
        write(scripts / "seed-watermark-limits", w.bytes());
    }
    std::printf("seed corpus written to %s\n", root.c_str());
    return 0;
}

// Writes the capture that scripts/compare-reordercap.sh gives to both programs: a classic pcap
// (microsecond timestamps, Ethernet) of 60-byte IPv4 UDP frames, 1 microsecond apart, of which
// 5% carry the timestamp of a frame 1 to 50 places earlier, so they are late and tie with it.
//
// Usage: wexlor_bench_make_pcap OUTPUT.pcap [FRAMES]   (FRAMES defaults to 2,000,000)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "builders/bytes.h"
#include "builders/ip.h"

namespace {

using wexlor::builders::Bytes;
using wexlor::builders::putLe32;

constexpr uint32_t kFrameBytes = 60;
constexpr uint32_t kUdpPayloadBytes = kFrameBytes - 14 - 20 - 8;
constexpr uint64_t kStartMicroseconds = 1'700'000'000ULL * 1'000'000ULL;

uint64_t splitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Frame n: Ethernet, IPv4 (DF) from 192.0.2.10 to 198.51.100.1 with Identification n, UDP from
// port 40000 to 5000, and payload bytes counting up from n + 8.
Bytes frame(uint64_t n) {
    wexlor::builders::Ipv4Spec ip;
    ip.identification = static_cast<uint16_t>(n);
    ip.dontFragment = true;
    ip.source = {192, 0, 2, 10};
    ip.destination = {198, 51, 100, 1};
    wexlor::builders::UdpSpec udp;
    udp.sourcePort = 40000;
    udp.destinationPort = 5000;
    const Bytes payload =
        wexlor::builders::patternBytes(kUdpPayloadBytes, static_cast<uint8_t>(n + 8));
    return wexlor::builders::ipv4UdpFrame(payload, ip, udp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.pcap [FRAMES]\n", argv[0]);
        return 2;
    }
    const uint64_t frames = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 2'000'000;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    uint8_t header[24] = {};
    putLe32(header, 0xA1B2C3D4);  // microsecond timestamps, written little-endian
    header[4] = 2;                // version 2.4
    header[6] = 4;
    putLe32(header + 16, 65535);  // snapshot length
    putLe32(header + 20, 1);      // Ethernet
    std::fwrite(header, 1, sizeof header, out);

    uint64_t random = 0x5EED0002;
    std::vector<uint8_t> record(16);  // the pcap record header
    for (uint64_t n = 0; n < frames; ++n) {
        uint64_t position = n;
        if (splitMix(random) % 100 < 5) {
            const uint64_t by = 1 + splitMix(random) % 50;
            position = by <= n ? n - by : 0;
        }
        const uint64_t microseconds = kStartMicroseconds + position;
        putLe32(record.data(), static_cast<uint32_t>(microseconds / 1'000'000));
        putLe32(record.data() + 4, static_cast<uint32_t>(microseconds % 1'000'000));
        putLe32(record.data() + 8, kFrameBytes);
        putLe32(record.data() + 12, kFrameBytes);
        const Bytes bytes = frame(n);
        std::fwrite(record.data(), 1, record.size(), out);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}

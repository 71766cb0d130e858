// Writes the capture that scripts/compare-reordercap.sh gives to both programs: a classic pcap
// (microsecond timestamps, Ethernet) of 60-byte IPv4 UDP frames, 1 microsecond apart, of which
// 5% carry the timestamp of a frame 1 to 50 places earlier, so they are late and tie with it.
//
// Usage: wexlor_bench_make_pcap OUTPUT.pcap [FRAMES]   (FRAMES defaults to 2,000,000)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "byte_writer.h"

namespace {

using wexlor::bench::putBe16;
using wexlor::bench::putLe32;

constexpr uint32_t kFrameBytes = 60;
constexpr uint64_t kStartMicroseconds = 1'700'000'000ULL * 1'000'000ULL;

uint64_t splitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

void writeFrame(uint8_t* frame, uint64_t n) {
    std::memset(frame, 0, kFrameBytes);
    const uint8_t macs[12] = {0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0x02};
    std::memcpy(frame, macs, sizeof macs);
    putBe16(frame + 12, 0x0800);
    uint8_t* ip = frame + 14;
    ip[0] = 0x45;
    putBe16(ip + 2, kFrameBytes - 14);
    putBe16(ip + 4, static_cast<uint16_t>(n));
    putBe16(ip + 6, 0x4000);  // DF
    ip[8] = 64;
    ip[9] = 17;
    const uint8_t addresses[8] = {192, 0, 2, 10, 198, 51, 100, 1};
    std::memcpy(ip + 12, addresses, sizeof addresses);
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += static_cast<uint32_t>((ip[i] << 8) | ip[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    putBe16(ip + 10, static_cast<uint16_t>(~sum));
    uint8_t* udp = ip + 20;
    putBe16(udp, 40000);
    putBe16(udp + 2, 5000);
    putBe16(udp + 4, kFrameBytes - 14 - 20);
    for (uint32_t i = 8; i < kFrameBytes - 34; ++i) udp[i] = static_cast<uint8_t>(n + i);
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
    std::vector<uint8_t> record(16 + kFrameBytes);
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
        writeFrame(record.data() + 16, n);
        std::fwrite(record.data(), 1, record.size(), out);
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}

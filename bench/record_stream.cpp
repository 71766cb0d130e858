#include "record_stream.h"

#include <cstdlib>
#include <cstring>

#include "byte_writer.h"
#include "wexlor/wexlor.h"

namespace wexlor::bench {
namespace {

constexpr uint32_t kEthernetHeader = 14;
constexpr uint32_t kIpv4Header = 20;
constexpr uint32_t kUdpHeader = 8;
constexpr uint32_t kSomeIpHeader = 16;
constexpr uint32_t kTpHeader = 4;
constexpr uint32_t kFcs = 4;
constexpr uint64_t kTimestampStep = 1000;  // 1 microsecond in nanoseconds

// A small deterministic generator, so that every run sees the same stream.
class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

private:
    uint64_t state_;
};

// Appends records to a stream and cuts host buffers as it goes.
class StreamWriter {
public:
    StreamWriter(RecordStream& stream, uint64_t expectedBytes) : stream_(stream) {
        stream_.bytes.reserve(expectedBytes);
    }

    // Appends a record with frameBytes zeroed frame bytes and returns them for filling in. The
    // frame carries an FCS (frameKind 0); its last 4 bytes are left as a dummy FCS.
    uint8_t* append(uint64_t timestamp, uint32_t frameBytes) {
        const uint64_t recordBytes = kRecordHeaderSize + frameBytes;
        if (stream_.bytes.size() + recordBytes - sliceStart_ > kHostBufferSize) {
            stream_.sliceEnds.push_back(stream_.bytes.size());
            sliceStart_ = stream_.bytes.size();
        }
        const std::size_t at = stream_.bytes.size();
        stream_.bytes.resize(at + recordBytes);
        uint8_t* record = stream_.bytes.data() + at;
        putLe32(record + 4, static_cast<uint32_t>(recordBytes - kRecordLengthOffset));
        putLe32(record + 8, 1);  // an ordinary frame record
        putLe64(record + 16, timestamp);
        putLe32(record + 32, 0);  // frameKind: the frame ends with its FCS
        putLe32(record + 36, frameBytes);
        ++stream_.records;
        if (recordBytes > stream_.largestRecord) stream_.largestRecord = recordBytes;
        uint8_t* frame = record + kRecordHeaderSize;
        putBe32(frame + frameBytes - kFcs, 0xDEADBEEF);
        return frame;
    }

    void finish() {
        if (stream_.bytes.size() > sliceStart_) stream_.sliceEnds.push_back(stream_.bytes.size());
    }

private:
    RecordStream& stream_;
    uint64_t sliceStart_ = 0;
};

uint16_t ipv4Checksum(const uint8_t* header) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kIpv4Header; i += 2) sum += getBe16(header + i);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Ethernet header and IPv4 header (protocol UDP) at frame; returns the first byte behind them.
// Documentation addresses: 192.0.2.x to 198.51.100.x.
uint8_t* writeEthernetIpv4(uint8_t* frame, uint16_t ipPayloadBytes, uint16_t identification,
                           uint16_t flagsAndOffset, uint8_t destinationHost) {
    const uint8_t destinationMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    const uint8_t sourceMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
    std::memcpy(frame, destinationMac, 6);
    std::memcpy(frame + 6, sourceMac, 6);
    putBe16(frame + 12, 0x0800);
    uint8_t* ip = frame + kEthernetHeader;
    ip[0] = 0x45;
    putBe16(ip + 2, static_cast<uint16_t>(kIpv4Header + ipPayloadBytes));
    putBe16(ip + 4, identification);
    putBe16(ip + 6, flagsAndOffset);
    ip[8] = 64;
    ip[9] = 17;
    const uint8_t source[4] = {192, 0, 2, 10};
    const uint8_t destination[4] = {198, 51, 100, destinationHost};
    std::memcpy(ip + 12, source, 4);
    std::memcpy(ip + 16, destination, 4);
    putBe16(ip + 10, ipv4Checksum(ip));
    return ip + kIpv4Header;
}

uint8_t* writeUdp(uint8_t* udp, uint16_t payloadBytes, uint16_t port) {
    putBe16(udp, 40000);
    putBe16(udp + 2, port);
    putBe16(udp + 4, static_cast<uint16_t>(kUdpHeader + payloadBytes));
    return udp + kUdpHeader;  // checksum 0: not computed
}

void fillPattern(uint8_t* p, uint32_t n, uint64_t seed) {
    for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i);
}

constexpr uint16_t kDontFragment = 0x4000;
constexpr uint16_t kMoreFragments = 0x2000;

void makeOrdered(RecordStream& stream, uint64_t records, uint32_t frameBytes, bool late) {
    StreamWriter writer(stream, records * (kRecordHeaderSize + frameBytes));
    SplitMix64 random(0x5EED0001);
    const uint32_t udpPayload = frameBytes - kEthernetHeader - kIpv4Header - kUdpHeader - kFcs;
    for (uint64_t i = 0; i < records; ++i) {
        uint64_t position = i;
        // 5% late by 1 to 50 positions: the timestamp of a record that many places earlier.
        if (late && random.next() % 100 < 5) {
            const uint64_t by = 1 + random.next() % 50;
            position = by <= i ? i - by : 0;
        }
        uint8_t* frame = writer.append(position * kTimestampStep, frameBytes);
        uint8_t* udp = writeEthernetIpv4(frame, static_cast<uint16_t>(kUdpHeader + udpPayload),
                                         static_cast<uint16_t>(i), kDontFragment, 1);
        fillPattern(writeUdp(udp, static_cast<uint16_t>(udpPayload), 5000), udpPayload, i);
    }
    writer.finish();
}

// Every datagram in 3 fragments of fragmentPayload bytes of IP payload each (a multiple of 8).
void makeFragments(RecordStream& stream, uint64_t datagrams, uint32_t fragmentPayload,
                   bool reversed, bool firstOnly = false) {
    const uint32_t frameBytes = kEthernetHeader + kIpv4Header + fragmentPayload + kFcs;
    StreamWriter writer(stream, datagrams * 3 * (kRecordHeaderSize + frameBytes));
    const uint32_t udpPayload = 3 * fragmentPayload - kUdpHeader;
    uint64_t timestamp = 0;
    for (uint64_t d = 0; d < datagrams; ++d) {
        // Identifications wrap after 65,536 datagrams; the destination changes with every wrap,
        // so no key is used twice.
        const uint16_t identification = static_cast<uint16_t>(d);
        const uint8_t destinationHost = static_cast<uint8_t>(1 + (d >> 16) % 250);
        for (int k = 0; k < (firstOnly ? 1 : 3); ++k) {
            const uint32_t piece = reversed ? 2 - k : k;
            const uint32_t offset = piece * fragmentPayload;
            const uint16_t flags = static_cast<uint16_t>((piece < 2 ? kMoreFragments : 0) | (offset / 8));
            uint8_t* frame = writer.append(timestamp, frameBytes);
            timestamp += kTimestampStep;
            uint8_t* payload = writeEthernetIpv4(frame, static_cast<uint16_t>(fragmentPayload),
                                                 identification, flags, destinationHost);
            if (piece == 0) {
                uint8_t* data = writeUdp(payload, static_cast<uint16_t>(udpPayload), 5000);
                fillPattern(data, fragmentPayload - kUdpHeader, d);
            } else {
                fillPattern(payload, fragmentPayload, d + offset);
            }
        }
    }
    writer.finish();
}

void writeSomeIpHeader(uint8_t* m, uint16_t method, uint32_t length, uint16_t client,
                       uint16_t session, uint8_t messageType) {
    putBe16(m, 0x1234);  // Service ID
    putBe16(m + 2, method);
    putBe32(m + 4, length);
    putBe16(m + 8, client);
    putBe16(m + 10, session);
    m[12] = 1;  // Protocol Version
    m[13] = 1;  // Interface Version
    m[14] = messageType;
    m[15] = 0;  // Return Code
}

// SOME/IP-TP messages of 3 segments of segmentPayload bytes each (a multiple of 16).
void makeSomeIpTp(RecordStream& stream, uint64_t messages, uint32_t segmentPayload,
                  bool firstOnly = false) {
    const uint32_t udpPayload = kSomeIpHeader + kTpHeader + segmentPayload;
    const uint32_t frameBytes = kEthernetHeader + kIpv4Header + kUdpHeader + udpPayload + kFcs;
    StreamWriter writer(stream, messages * 3 * (kRecordHeaderSize + frameBytes));
    uint64_t timestamp = 0;
    for (uint64_t n = 0; n < messages; ++n) {
        // Eight methods in turn; Session IDs run 1 to 0xFFFF per method, never 0.
        // With firstOnly every message gets a key of its own through its Client ID.
        const uint16_t method = static_cast<uint16_t>(firstOnly ? 1 + (n >> 16) : 1 + n % 8);
        const uint16_t session = static_cast<uint16_t>(1 + (n / 8) % 0xFFFF);
        const uint16_t client = static_cast<uint16_t>(firstOnly ? n : 1);
        for (uint32_t piece = 0; piece < (firstOnly ? 1u : 3u); ++piece) {
            uint8_t* frame = writer.append(timestamp, frameBytes);
            timestamp += kTimestampStep;
            uint8_t* udp = writeEthernetIpv4(frame, static_cast<uint16_t>(kUdpHeader + udpPayload),
                                             static_cast<uint16_t>(n * 3 + piece), kDontFragment, 2);
            uint8_t* message = writeUdp(udp, static_cast<uint16_t>(udpPayload), 30490);
            writeSomeIpHeader(message, method, 8 + kTpHeader + segmentPayload, client, session,
                              0x20);  // a TP request
            const uint32_t offset = piece * segmentPayload;
            putBe32(message + kSomeIpHeader, offset | (piece < 2 ? 1u : 0u));
            fillPattern(message + kSomeIpHeader + kTpHeader, segmentPayload, n + offset);
        }
    }
    writer.finish();
}

void makeSomeIp(RecordStream& stream, uint64_t records, uint32_t frameBytes) {
    StreamWriter writer(stream, records * (kRecordHeaderSize + frameBytes));
    const uint32_t udpPayload = frameBytes - kEthernetHeader - kIpv4Header - kUdpHeader - kFcs;
    const uint32_t messagePayload = udpPayload - kSomeIpHeader;
    for (uint64_t i = 0; i < records; ++i) {
        uint8_t* frame = writer.append(i * kTimestampStep, frameBytes);
        uint8_t* udp = writeEthernetIpv4(frame, static_cast<uint16_t>(kUdpHeader + udpPayload),
                                         static_cast<uint16_t>(i), kDontFragment, 3);
        uint8_t* message = writeUdp(udp, static_cast<uint16_t>(udpPayload), 30490);
        writeSomeIpHeader(message, static_cast<uint16_t>(0x8001 + i % 8), 8 + messagePayload,
                          0x0000, static_cast<uint16_t>(1 + i % 0xFFFF), 0x02);  // notification
        fillPattern(message + kSomeIpHeader, messagePayload, i);
    }
    writer.finish();
}

// The records of a stream: WEXLOR_BENCH_RECORDS when it is set to a positive number (a smaller
// stream for running under a profiler such as callgrind), else the standard size of the scale.
uint64_t streamRecords(FrameScale scale) {
    const char* wanted = std::getenv("WEXLOR_BENCH_RECORDS");
    if (wanted != nullptr) {
        char* end = nullptr;
        const unsigned long long records = std::strtoull(wanted, &end, 10);
        if (end != wanted && *end == '\0' && records > 0) return records;
    }
    return scale == FrameScale::kSmall ? kSmallStreamRecords : kFullStreamRecords;
}

}  // namespace

RecordStream makeStream(const StreamSpec& shape) {
    RecordStream stream;
    const bool small = shape.scale == FrameScale::kSmall;
    const uint64_t records = streamRecords(shape.scale);
    const uint64_t groups = (records + 2) / 3;
    switch (shape.traffic) {
        case Traffic::kInOrder: makeOrdered(stream, records, small ? 64 : 1518, false); break;
        case Traffic::kLate: makeOrdered(stream, records, small ? 64 : 1518, true); break;
        // 32 bytes of IP payload a fragment: 70-byte frames; 1,480: 1,518-byte frames.
        case Traffic::kFragmentsInOrder: makeFragments(stream, groups, small ? 32 : 1480, false); break;
        case Traffic::kFragmentsReversed: makeFragments(stream, groups, small ? 32 : 1480, true); break;
        // 16 bytes of payload a segment: 82-byte frames; 1,440: 1,506-byte frames.
        case Traffic::kSomeIpTp: makeSomeIpTp(stream, groups, small ? 16 : 1440); break;
        case Traffic::kSomeIp: makeSomeIp(stream, records, small ? 64 : 1518); break;
    }
    return stream;
}

RecordStream makeFirstPieces(Traffic traffic, FrameScale scale, uint64_t groups) {
    RecordStream stream;
    const bool small = scale == FrameScale::kSmall;
    if (traffic == Traffic::kSomeIpTp) {
        makeSomeIpTp(stream, groups, small ? 16 : 1440, true);
    } else {
        makeFragments(stream, groups, small ? 32 : 1480, false, true);
    }
    return stream;
}

uint32_t modeFor(Traffic traffic) {
    switch (traffic) {
        case Traffic::kFragmentsInOrder:
        case Traffic::kFragmentsReversed: return kModeIpv4Fragments;
        case Traffic::kSomeIpTp:
        case Traffic::kSomeIp: return kModeSomeIpTp;
        default: return kModeTimeOrder;
    }
}

std::string streamName(const StreamSpec& shape) {
    std::string name;
    switch (shape.traffic) {
        case Traffic::kInOrder: name = "mode2_in_order"; break;
        case Traffic::kLate: name = "mode2_5pct_late"; break;
        case Traffic::kFragmentsInOrder: name = "mode3_frag3_in_order"; break;
        case Traffic::kFragmentsReversed: name = "mode3_frag3_reversed"; break;
        case Traffic::kSomeIpTp: name = "mode1_tp3_in_order"; break;
        case Traffic::kSomeIp: name = "mode1_unsegmented"; break;
    }
    return name + (shape.scale == FrameScale::kSmall ? "/small" : "/full");
}

EndOfStreamRecord endOfStreamRecord() {
    EndOfStreamRecord record{};
    putLe32(record.data() + 4, 48);
    putLe32(record.data() + 8, kEndOfStreamType);
    putLe64(record.data() + 16, 0);
    return record;
}

}  // namespace wexlor::bench

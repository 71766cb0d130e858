#include "record_stream.h"

#include <algorithm>
#include <cstdlib>

#include "builders/bytes.h"
#include "builders/ip.h"
#include "builders/record.h"
#include "builders/someip.h"
#include "wexlor/wexlor.h"

namespace wexlor::bench {
namespace {

using builders::Bytes;

constexpr uint32_t kEthernetHeader = 14;
constexpr uint32_t kIpv4Header = 20;
constexpr uint32_t kIpv6Header = 40;
constexpr uint32_t kIpv6FragmentHeader = 8;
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

    // Appends a record of frame, an IPv4 frame built without FCS, to which it adds a dummy FCS
    // (frameKind 0: the frame ends with its FCS).
    void append(uint64_t timestamp, Bytes frame) {
        builders::appendBe32(frame, 0xDEADBEEF);
        const Bytes record = builders::frameRecordOf(timestamp, frame, true);
        if (stream_.bytes.size() + record.size() - sliceStart_ > kHostBufferSize) {
            stream_.sliceEnds.push_back(stream_.bytes.size());
            sliceStart_ = stream_.bytes.size();
        }
        builders::append(stream_.bytes, record);
        ++stream_.records;
        if (record.size() > stream_.largestRecord) stream_.largestRecord = record.size();
    }

    void finish() {
        if (stream_.bytes.size() > sliceStart_) stream_.sliceEnds.push_back(stream_.bytes.size());
    }

private:
    RecordStream& stream_;
    uint64_t sliceStart_ = 0;
};

// The IPv4 header fields of every stream: documentation addresses 192.0.2.10 to 198.51.100.x.
builders::Ipv4Spec ipv4To(uint8_t destinationHost, uint16_t identification, bool dontFragment) {
    builders::Ipv4Spec ip;
    ip.identification = identification;
    ip.source = {192, 0, 2, 10};
    ip.destination = {198, 51, 100, destinationHost};
    ip.dontFragment = dontFragment;
    return ip;
}

builders::UdpSpec udpTo(uint16_t port) {
    builders::UdpSpec udp;
    udp.sourcePort = 40000;
    udp.destinationPort = port;
    return udp;
}

// Counting bytes from the low byte of seed, so that frames differ from each other.
Bytes pattern(uint32_t n, uint64_t seed) {
    return builders::patternBytes(n, static_cast<uint8_t>(seed));
}

void makeOrdered(RecordStream& stream, uint64_t records, uint32_t frameBytes, bool late) {
    StreamWriter writer(stream, records * (WEXLOR_RECORD_HEADER_SIZE + frameBytes));
    SplitMix64 random(0x5EED0001);
    const uint32_t udpPayload = frameBytes - kEthernetHeader - kIpv4Header - kUdpHeader - kFcs;
    for (uint64_t i = 0; i < records; ++i) {
        uint64_t position = i;
        // 5% late by 1 to 50 positions: the timestamp of a record that many places earlier.
        if (late && random.next() % 100 < 5) {
            const uint64_t by = 1 + random.next() % 50;
            position = by <= i ? i - by : 0;
        }
        const builders::Ipv4Spec ip = ipv4To(1, static_cast<uint16_t>(i), true);
        writer.append(position * kTimestampStep,
                      builders::ipv4UdpFrame(pattern(udpPayload, i), ip, udpTo(5000)));
    }
    writer.finish();
}

// Every datagram in 3 fragments of fragmentPayload bytes of IP payload each (a multiple of 8).
void makeFragments(RecordStream& stream, uint64_t datagrams, uint32_t fragmentPayload,
                   bool reversed, bool firstOnly = false) {
    const uint32_t frameBytes = kEthernetHeader + kIpv4Header + fragmentPayload + kFcs;
    StreamWriter writer(stream, datagrams * 3 * (WEXLOR_RECORD_HEADER_SIZE + frameBytes));
    builders::UdpSpec udp = udpTo(5000);
    udp.length = static_cast<uint16_t>(3 * fragmentPayload);  // the whole datagram
    uint64_t timestamp = 0;
    for (uint64_t d = 0; d < datagrams; ++d) {
        // Identifications wrap after 65,536 datagrams; the destination changes with every wrap,
        // so no key is used twice.
        const uint16_t identification = static_cast<uint16_t>(d);
        const uint8_t destinationHost = static_cast<uint8_t>(1 + (d >> 16) % 250);
        const builders::Ipv4Spec ip = ipv4To(destinationHost, identification, false);
        for (int k = 0; k < (firstOnly ? 1 : 3); ++k) {
            const uint32_t piece = reversed ? 2 - k : k;
            const uint32_t offset = piece * fragmentPayload;
            // The first fragment starts with the UDP header; the datagram's bytes are not one
            // pattern across fragments, which the collation does not look at.
            const Bytes payload =
                piece == 0 ? builders::udpDatagram(pattern(fragmentPayload - kUdpHeader, d), udp)
                           : pattern(fragmentPayload, d + offset);
            writer.append(timestamp, builders::ipv4Fragment(payload, offset, piece < 2, ip));
            timestamp += kTimestampStep;
        }
    }
    writer.finish();
}

// The same over IPv6: every datagram in 3 fragments of fragmentPayload bytes behind the Fragment
// header, which follows the fixed header directly.
void makeIpv6Fragments(RecordStream& stream, uint64_t datagrams, uint32_t fragmentPayload) {
    const uint32_t frameBytes =
        kEthernetHeader + kIpv6Header + kIpv6FragmentHeader + fragmentPayload + kFcs;
    StreamWriter writer(stream, datagrams * 3 * (WEXLOR_RECORD_HEADER_SIZE + frameBytes));
    builders::UdpSpec udp = udpTo(5000);
    udp.length = static_cast<uint16_t>(3 * fragmentPayload);
    builders::Ipv6FragmentSpec fragment;
    fragment.ip.source = builders::documentationIpv6Address(0x10);
    fragment.ip.destination = builders::documentationIpv6Address(0x20);
    uint64_t timestamp = 0;
    for (uint64_t d = 0; d < datagrams; ++d) {
        // 32-bit Identifications: no key is used twice.
        fragment.identification = static_cast<uint32_t>(d);
        for (uint32_t piece = 0; piece < 3; ++piece) {
            const uint32_t offset = piece * fragmentPayload;
            const Bytes payload =
                piece == 0 ? builders::udpDatagram(pattern(fragmentPayload - kUdpHeader, d), udp)
                           : pattern(fragmentPayload, d + offset);
            writer.append(timestamp, builders::ipv6Fragment(payload, offset, piece < 2, fragment));
            timestamp += kTimestampStep;
        }
    }
    writer.finish();
}

// SOME/IP-TP messages of 3 segments of segmentPayload bytes each (a multiple of 16).
void makeSomeIpTp(RecordStream& stream, uint64_t messages, uint32_t segmentPayload,
                  bool firstOnly = false) {
    const uint32_t udpPayload = kSomeIpHeader + kTpHeader + segmentPayload;
    const uint32_t frameBytes = kEthernetHeader + kIpv4Header + kUdpHeader + udpPayload + kFcs;
    StreamWriter writer(stream, messages * 3 * (WEXLOR_RECORD_HEADER_SIZE + frameBytes));
    uint64_t timestamp = 0;
    for (uint64_t n = 0; n < messages; ++n) {
        // Eight methods in turn; Session IDs run 1 to 0xFFFF per method, never 0.
        // With firstOnly every message gets a key of its own through its Client ID.
        builders::SomeIpSpec segment;
        segment.methodId = static_cast<uint16_t>(firstOnly ? 1 + (n >> 16) : 1 + n % 8);
        segment.sessionId = static_cast<uint16_t>(1 + (n / 8) % 0xFFFF);
        segment.clientId = static_cast<uint16_t>(firstOnly ? n : 1);
        segment.messageType = 0x20;  // a TP request
        for (uint32_t piece = 0; piece < (firstOnly ? 1u : 3u); ++piece) {
            const uint32_t offset = piece * segmentPayload;
            segment.tpOffsetUnits = offset / 16;
            segment.tpFlags = piece < 2 ? 1 : 0;
            segment.payload = pattern(segmentPayload, n + offset);
            const builders::Ipv4Spec ip = ipv4To(2, static_cast<uint16_t>(n * 3 + piece), true);
            writer.append(timestamp, builders::ipv4UdpFrame(builders::someIpMessage(segment), ip,
                                                            udpTo(30490)));
            timestamp += kTimestampStep;
        }
    }
    writer.finish();
}

void makeSomeIp(RecordStream& stream, uint64_t records, uint32_t frameBytes) {
    StreamWriter writer(stream, records * (WEXLOR_RECORD_HEADER_SIZE + frameBytes));
    const uint32_t udpPayload = frameBytes - kEthernetHeader - kIpv4Header - kUdpHeader - kFcs;
    const uint32_t messagePayload = udpPayload - kSomeIpHeader;
    for (uint64_t i = 0; i < records; ++i) {
        builders::SomeIpSpec message;  // a notification
        message.methodId = static_cast<uint16_t>(0x8001 + i % 8);
        message.clientId = 0x0000;
        message.sessionId = static_cast<uint16_t>(1 + i % 0xFFFF);
        message.payload = pattern(messagePayload, i);
        const builders::Ipv4Spec ip = ipv4To(3, static_cast<uint16_t>(i), true);
        writer.append(i * kTimestampStep,
                      builders::ipv4UdpFrame(builders::someIpMessage(message), ip, udpTo(30490)));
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
        case Traffic::kInOrder:
            makeOrdered(stream, records, small ? 64 : 1518, false);
            break;
        case Traffic::kLate:
            makeOrdered(stream, records, small ? 64 : 1518, true);
            break;
        // 32 bytes of IP payload a fragment: 70-byte frames; 1,480: 1,518-byte frames.
        case Traffic::kFragmentsInOrder:
            makeFragments(stream, groups, small ? 32 : 1480, false);
            break;
        case Traffic::kFragmentsReversed:
            makeFragments(stream, groups, small ? 32 : 1480, true);
            break;
        // The same payloads over IPv6: 98-byte and 1,546-byte frames.
        case Traffic::kIpv6FragmentsInOrder:
            makeIpv6Fragments(stream, groups, small ? 32 : 1480);
            break;
        // 16 bytes of payload a segment: 82-byte frames; 1,440: 1,506-byte frames.
        case Traffic::kSomeIpTp:
            makeSomeIpTp(stream, groups, small ? 16 : 1440);
            break;
        case Traffic::kSomeIp:
            makeSomeIp(stream, records, small ? 64 : 1518);
            break;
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
        case Traffic::kFragmentsReversed:
            return WEXLOR_MODE_IPV4_FRAGMENTS;
        case Traffic::kIpv6FragmentsInOrder:
            return WEXLOR_MODE_IPV4_FRAGMENTS | WEXLOR_COLLATE_IPV6;
        case Traffic::kSomeIpTp:
        case Traffic::kSomeIp:
            return WEXLOR_MODE_SOMEIP_TP;
        default:
            return WEXLOR_MODE_TIME_ORDER;
    }
}

std::string streamName(const StreamSpec& shape) {
    std::string name;
    switch (shape.traffic) {
        case Traffic::kInOrder:
            name = "mode2_in_order";
            break;
        case Traffic::kLate:
            name = "mode2_5pct_late";
            break;
        case Traffic::kFragmentsInOrder:
            name = "mode3_frag3_in_order";
            break;
        case Traffic::kFragmentsReversed:
            name = "mode3_frag3_reversed";
            break;
        case Traffic::kIpv6FragmentsInOrder:
            name = "mode3_ipv6_frag3_in_order";
            break;
        case Traffic::kSomeIpTp:
            name = "mode1_tp3_in_order";
            break;
        case Traffic::kSomeIp:
            name = "mode1_unsegmented";
            break;
    }
    return name + (shape.scale == FrameScale::kSmall ? "/small" : "/full");
}

EndOfStreamRecord endOfStreamRecord() {
    // Every field but the length and the type is zero, and so are the 8 bytes behind the header.
    builders::RecordSpec fields;
    fields.recordType = WEXLOR_END_OF_STREAM_TYPE;
    fields.frameKind = 0;
    fields.recordLength = 48;
    fields.dataLength = 0;
    fields.frame = Bytes(8, 0);
    const Bytes bytes = builders::makeRecord(fields);
    EndOfStreamRecord record{};
    std::copy(bytes.begin(), bytes.end(), record.begin());
    return record;
}

}  // namespace wexlor::bench

// Generated streams of frame records, the input of every benchmark.
//
// A stream is held in memory as the records back to back, the way a host would have read them
// from a capture, and is cut into host buffers of at most 1 MiB at record boundaries. The
// end-of-stream record is not part of it; the host loop sends it last.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace wexlor::bench {

inline constexpr uint64_t kHostBufferSize = 1 << 20;
inline constexpr uint64_t kLowWatermark = 1000;
inline constexpr uint64_t kHighWatermark = 1'000'000;
inline constexpr uint64_t kSmallStreamRecords = 2'000'000;
inline constexpr uint64_t kFullStreamRecords = 500'000;

enum class Traffic {
    kInOrder,            // IPv4 UDP frames, timestamps rising
    kLate,               // the same, 5% of them late by 1 to 50 positions (ties with earlier keys)
    kFragmentsInOrder,   // every UDP datagram in 3 IPv4 fragments, offsets ascending
    kFragmentsReversed,  // the same, last fragment first
    // every UDP datagram in 3 IPv6 fragments of the IPv4 case's payload sizes, offsets
    // ascending, no extension headers; collated with WEXLOR_COLLATE_IPV6
    kIpv6FragmentsInOrder,
    kSomeIpTp,  // SOME/IP-TP messages of 3 segments each, offsets ascending
    kSomeIp,    // one unsegmented SOME/IP message per frame
};

// Small: 64-byte frames (records of 112 bytes), or the nearest sizes a protocol allows.
// Full: 1,518-byte frames (records of 1,566 bytes), or the nearest.
enum class FrameScale { kSmall, kFull };

struct StreamSpec {
    Traffic traffic = Traffic::kInOrder;
    FrameScale scale = FrameScale::kSmall;
};

struct RecordStream {
    std::vector<uint8_t> bytes;       // all records back to back
    std::vector<uint64_t> sliceEnds;  // end offset of each host buffer, ascending
    uint64_t records = 0;
    uint64_t largestRecord = 0;  // bytes of the largest record
};

// Records: kSmallStreamRecords or kFullStreamRecords, or WEXLOR_BENCH_RECORDS from the
// environment when it is set (smaller streams for running under a profiler).
RecordStream makeStream(const StreamSpec& shape);
// Only the first piece (offset 0) of each of `groups` fragmented datagrams (kFragments*) or
// SOME/IP-TP messages (kSomeIpTp), every group under a key of its own, so that each opens a
// collation entry that stays open. For measuring the memory an entry costs.
RecordStream makeFirstPieces(Traffic traffic, FrameScale scale, uint64_t groups);
// The Wexlor mode that does the stream's job: 2 (order), 3 (IPv4 fragments; with
// WEXLOR_COLLATE_IPV6 for IPv6 fragments) or 1 (SOME/IP-TP).
uint32_t modeFor(Traffic traffic);
// A short name for tables, e.g. "mode2_late/112B".
std::string streamName(const StreamSpec& shape);

// An end-of-stream record of recordLength 48: 56 bytes.
using EndOfStreamRecord = std::array<uint8_t, 56>;
EndOfStreamRecord endOfStreamRecord();

}  // namespace wexlor::bench

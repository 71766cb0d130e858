// Hostile records through the C interface: lengths at every boundary, IP, AH, UDP and SOME/IP
// headers that lie, offsets at their maximum, extreme timestamps and watermarks. Each case gets
// its documented status and bytes consumed; nothing outside the caller's buffers is read or
// written (the input lies in an exact-size heap block, the output between guard bytes); and
// after an end of stream every accepted record comes out, byte for byte, unless it waits in an
// incomplete group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builders/ip.h"
#include "builders/record.h"
#include "builders/someip.h"
#include "support/handle.h"
#include "support/output_records.h"
#include "wexlor/wexlor.h"
#include "wexlor/wexlor_record.h"

namespace wexlor::test {
namespace {

using namespace builders;

// Feeds malformed and extreme records to the library and checks what it accepts, consumes and
// gives back. Two functions build tables of cases, and runCase puts each through a new handle: it
// inserts from an exact-size block, ends the stream if the case did not, retrieves into a guarded
// buffer and compares the output with the input records. The expected byte count is derived from
// the accepted records' own headers, so a table row states only which records are taken and which
// come out. Three further tests handle an empty buffer, an oversized end-of-stream record and
// extreme watermarks, where one pass through runCase would not fit.
constexpr uint64_t kHuge = 0xFFFFFFFFFFFFFFFFULL;
// 2 to the power 63, the first value that turns negative when read as int64_t; the watermark table
// steps across it.
constexpr uint64_t kSignBit = 0x8000000000000000ULL;
constexpr std::size_t kGuard = 64;
constexpr uint8_t kFill = 0xC3;

// The header a record of the table declares; every record that can be accepted has one.
WexlorRecordHeader declaredHeader(const Bytes& record) {
    // Reading the header of a shorter record would run past its bytes. The function returns a
    // value, so a fatal ASSERT cannot be used here; it records a failure and returns a zeroed
    // header.
    if (record.size() < WEXLOR_RECORD_HEADER_SIZE) {
        ADD_FAILURE() << "a record without a whole header";
        return WexlorRecordHeader{};
    }
    return WexlorRecord_ReadHeader(record.data());
}

// A caller's input buffer in a heap block of exactly its size.
class ExactBuffer {
public:
    // A vector may own spare capacity that hides a read past its end. A block of exactly this size
    // lets a memory checker such as AddressSanitizer report even one byte too many. The copy is
    // skipped for an empty input, whose data pointer may be null.
    explicit ExactBuffer(const Bytes& bytes)
        : size_(bytes.size()), block_(new uint8_t[bytes.size()]) {
        if (size_ != 0) std::memcpy(block_.get(), bytes.data(), size_);
    }
    const uint8_t* data() const { return block_.get(); }
    std::size_t size() const { return size_; }
    // The argument must have at least as many bytes as the block; runCase passes the same bytes
    // the block was made from, to see that insertion left its input alone.
    bool holds(const Bytes& bytes) const {
        return size_ == 0 || std::memcmp(block_.get(), bytes.data(), size_) == 0;
    }

private:
    std::size_t size_;
    std::unique_ptr<uint8_t[]> block_;
};

// Retrieves everything into a buffer with guards; fails the test on a byte written outside it.
std::vector<OutputRecord> retrieveAll(WexlorHandle* handle, uint64_t capacity,
                                      uint64_t* writtenOut = nullptr) {
    // The layout is guard, buffer, guard. For a capacity of 4096 the guards are bytes 0 to 63 and
    // 4160 to 4223, and the library is told only about the 4096 between them.
    std::vector<uint8_t> block(kGuard + capacity + kGuard, kFill);
    uint8_t* const buffer = block.data() + kGuard;
    uint64_t written = 0;
    EXPECT_EQ(Wexlor_GetFrames(handle, buffer, capacity, 0, &written), WEXLOR_OK);
    for (std::size_t i = 0; i < kGuard; ++i) {
        EXPECT_EQ(block[i], kFill) << "written before the buffer";
        EXPECT_EQ(block[kGuard + capacity + i], kFill) << "written behind the buffer";
    }
    // The unused part of the buffer must still hold the fill value. The loop stops at the first
    // difference, so one stray write does not produce thousands of messages.
    for (uint64_t i = written; i < capacity; ++i) {
        if (buffer[i] != kFill) {
            ADD_FAILURE() << "written behind the records at " << i;
            break;
        }
    }
    if (writtenOut != nullptr) *writtenOut = written;
    return parseRecords(buffer, written);
}

// Whether an output record is the input record: its header (recordFlags aside) and frame bytes.
void expectSameRecord(const OutputRecord& out, const Bytes& in, const std::string& what) {
    // The iterator ranges below reach byte 48 of the input, so a shorter one must stop the check
    // here.
    ASSERT_GE(in.size(), 48u);
    Bytes header(48);
    // The parsed header is turned back into bytes so that it can be compared as a block. Only
    // bytes 0 to 39 take part; the last 8 of the header are left out, so that a changed
    // recordFlags is no mismatch.
    WexlorRecord_WriteHeader(header.data(), &out.header);
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 40), Bytes(in.begin(), in.begin() + 40))
        << what;
    const WexlorRecordHeader declared = declaredHeader(in);
    const uint32_t dataLength = declared.dataLength;
    // The bytes behind an end-of-stream header are not compared, as such a record comes out with
    // zeros there rather than with its input bytes.
    if (!WexlorRecord_IsEndOfStream(&declared)) {
        ASSERT_GE(in.size(), 48u + dataLength) << what;
        EXPECT_EQ(out.frame, Bytes(in.begin() + 48, in.begin() + 48 + dataLength)) << what;
    }
}

// One row of a table. The numbers in accepted and out are indices into records, and accepted must
// be as long as out plus held. An end-of-stream record appears in out only if the case itself
// supplies it; the one runCase adds is not listed.
struct HostileCase {
    std::string name;
    uint32_t mode;
    std::vector<Bytes> records;        // inserted back to back in one buffer
    std::optional<std::size_t> cutTo;  // the buffer ends here instead
    WexlorStatus status;
    std::vector<std::size_t> accepted;  // the records accepted, in buffer order
    std::vector<std::size_t> out;       // the records that come out, in order
    uint64_t held = 0;                  // accepted records that wait in an incomplete group
};

// Runs one row from insertion to retrieval on a handle of its own, so no held or queued record
// leaks into the next row. The high watermark of 1000 is far above the few records of a row, so a
// full queue cannot disturb the status.
void runCase(const HostileCase& c) {
    SCOPED_TRACE(c.name);
    Handle h(1, 1000, c.mode);
    Bytes bytes;
    for (const Bytes& r : c.records) append(bytes, r);
    // Cuts the joined bytes after they are built, so the header still declares the full record: a
    // 108-byte record cut to 48 keeps its claim of 108.
    if (c.cutTo) bytes.resize(*c.cutTo);
    const ExactBuffer input(bytes);
    uint8_t ended = 0;
    uint64_t consumed = 0;
    // Calls the C function directly on the exact-size block, so that any read past the input
    // leaves the allocation.
    ASSERT_EQ(Wexlor_InsertFrames(h.raw(), input.data(), input.size(), &ended, &consumed),
              c.status);
    EXPECT_TRUE(input.holds(bytes)) << "the input buffer was changed";
    uint64_t expectedConsumed = 0;
    bool endsStream = false;
    // Only accepted records add to the expected count; a refused record adds nothing even if the
    // walk goes on behind it. With a refused 48-byte record before a good one of 108 bytes,
    // consumed must be 108, not 156.
    for (const std::size_t i : c.accepted) {
        const WexlorRecordHeader declared = declaredHeader(c.records[i]);
        expectedConsumed += WexlorRecord_Span(&declared);
        endsStream = endsStream || WexlorRecord_IsEndOfStream(&declared);
    }
    EXPECT_EQ(consumed, expectedConsumed);
    EXPECT_EQ(ended, endsStream ? 1 : 0);

    // An end of stream lifts the low watermark, which would otherwise hold a record back. The
    // case's own one is enough if it was accepted; a second insertion would start a new stream and
    // drop what is queued.
    if (!endsStream) {
        const Bytes end = endOfStreamRecord(0);
        ASSERT_EQ(h.insert(end).status, WEXLOR_OK);
    }
    const std::vector<OutputRecord> out = retrieveAll(h.raw(), 1 << 18);
    // The record added above comes out too, hence the extra one. The size must match before the
    // loop below indexes out by k.
    ASSERT_EQ(out.size(), c.out.size() + (endsStream ? 0 : 1));
    for (std::size_t k = 0; k < c.out.size(); ++k)
        expectSameRecord(out[k], c.records[c.out[k]], c.name);
    EXPECT_EQ(out.back().header.recordType, uint32_t{WEXLOR_END_OF_STREAM_TYPE});
    // Records waiting in an incomplete group are not counted as queued, so this is 0 for the held
    // cases as well.
    EXPECT_EQ(h.statistics().queuedFrames, 0u);
    // The output size was matched with c.out above, so this ties the accepted records to those
    // that came out or wait.
    EXPECT_EQ(c.accepted.size(), c.out.size() + c.held) << "an accepted record was lost";
}

// A frame record whose header says what it is told, laid out with `frameBytes` bytes behind it.
Bytes lyingRecord(uint32_t recordLength, uint32_t dataLength, std::size_t frameBytes,
                  uint32_t type = 1) {
    // The two lengths override what the builder would write, while the real size follows
    // frameBytes. For 100, 200 and 60 the record really is 108 bytes and its span of 100 + 8
    // agrees, but it claims 200 frame bytes.
    RecordSpec fields;
    fields.timestamp = 7;
    fields.recordType = type;
    fields.frame = patternBytes(frameBytes);
    fields.recordLength = recordLength;
    fields.dataLength = dataLength;
    return makeRecord(fields);
}

// An IPv4 frame whose IHL field says ihl; for IHL 15 the frame ends long before 60 header bytes.
Bytes ipv4WithIhl(uint8_t ihl, const Bytes& udpPayload, bool fragment) {
    Ipv4Spec ip;
    ip.ihl = ihl;
    ip.moreFragments = fragment;
    Bytes frame = ipv4UdpFrame(udpPayload, ip);
    // Leaves 14 bytes of Ethernet header and 28 behind it, 42 in all, whereas an IHL of 15 claims
    // 15 * 4 = 60 header bytes and so a frame of at least 74.
    if (ihl == 15) frame.resize(14 + 28);
    return frame;
}

// Wraps one SOME/IP message in UDP, IPv4 and a record. Without a udpLength the length field is
// left to the builder; with one, the field can contradict the bytes that follow.
Bytes someIpFrameRecord(const SomeIpSpec& message, std::optional<uint16_t> udpLength = {}) {
    UdpSpec udp;
    udp.length = udpLength;
    return frameRecordOf(5, ipv4UdpFrame(someIpMessage(message), {}, udp));
}

// The message is taken by value, so the caller's copy keeps its own length. Only the field
// changes; the payload stays as it was.
SomeIpSpec withLength(SomeIpSpec fields, uint32_t length) {
    fields.length = length;
    return fields;
}

// Rows around the limits of the two length fields. A record spans recordLength + 8 bytes, so 40 is
// the smallest value that covers the 48-byte header. Below it the next record cannot be located
// and the good one behind goes unexamined; from 40 on, a refused record that fits the buffer is
// stepped over and the good one is still taken.
std::vector<HostileCase> recordLengthCases() {
    // A valid record of 108 bytes. Placed behind a bad one, it shows whether the walk went on;
    // placed before, it shows that earlier records stay accepted.
    const Bytes good = frameRecord(9, 60, 0x77);
    // Some rows are worked sums. With recordLength 40 and one frame byte, 49 bytes are needed but
    // the span is 48. With 0xFFFFFFFF the span is 4294967303, which would wrap to 7 in 32 bits and
    // seem to fit. In the last row the frame with the largest timestamp comes out behind the one
    // with 0 but still ahead of the end of stream, whose own timestamp is 0.
    return {
        {"a buffer of 1 byte", WEXLOR_MODE_TIME_ORDER, {good}, 1, WEXLOR_OK, {}, {}},
        {"a buffer of 47 bytes", WEXLOR_MODE_TIME_ORDER, {good}, 47, WEXLOR_OK, {}, {}},
        {"a buffer of 48 bytes that cuts a record",
         WEXLOR_MODE_TIME_ORDER,
         {good},
         48,
         WEXLOR_INVALID_RECORD,
         {},
         {}},
        {"a buffer of 48 bytes holding a record of only a header",
         WEXLOR_MODE_TIME_ORDER,
         {lyingRecord(40, 0, 0)},
         {},
         WEXLOR_OK,
         {0},
         {0}},
        {"recordLength 0 ends the walk",
         WEXLOR_MODE_TIME_ORDER,
         {lyingRecord(0, 0, 0), good},
         {},
         WEXLOR_INVALID_RECORD,
         {},
         {}},
        {"recordLength 39 ends the walk",
         WEXLOR_MODE_TIME_ORDER,
         {lyingRecord(39, 0, 0), good},
         {},
         WEXLOR_INVALID_RECORD,
         {},
         {}},
        {"recordLength 40 without frame bytes",
         WEXLOR_MODE_TIME_ORDER,
         {lyingRecord(40, 0, 0), good},
         {},
         WEXLOR_OK,
         {0, 1},
         {0, 1}},
        {"recordLength 40 with one frame byte",
         WEXLOR_MODE_TIME_ORDER,
         {lyingRecord(40, 1, 0), good},
         {},
         WEXLOR_INVALID_RECORD,
         {1},
         {1}},
        {"recordLength 0xFFFFFFFF runs past the buffer",
         WEXLOR_MODE_TIME_ORDER,
         {good, lyingRecord(0xFFFFFFFF, 60, 60)},
         {},
         WEXLOR_INVALID_RECORD,
         {0},
         {0}},
        {"dataLength larger than the record",
         WEXLOR_MODE_TIME_ORDER,
         {lyingRecord(100, 200, 60), good},
         {},
         WEXLOR_INVALID_RECORD,
         {1},
         {1}},
        {"dataLength larger than the buffer",
         WEXLOR_MODE_TIME_ORDER,
         {lyingRecord(100, 0xFFFFFFFF, 60), good},
         {},
         WEXLOR_INVALID_RECORD,
         {1},
         {1}},
        {"a frame of 14 bytes",
         WEXLOR_MODE_TIME_ORDER,
         {frameRecord(3, 14), good},
         {},
         WEXLOR_OK,
         {0, 1},
         {0, 1}},
        {"a frame of 1 byte",
         WEXLOR_MODE_TIME_ORDER_COMPAT,
         {frameRecord(3, 1), good},
         {},
         WEXLOR_OK,
         {0, 1},
         {0, 1}},
        {"end of stream with recordLength 39",
         WEXLOR_MODE_TIME_ORDER,
         {good, endOfStreamRecord(0, 39)},
         {},
         WEXLOR_INVALID_RECORD,
         {0},
         {0}},
        {"end of stream with recordLength 40",
         WEXLOR_MODE_TIME_ORDER,
         {good, endOfStreamRecord(0, 40)},
         {},
         WEXLOR_OK,
         {0, 1},
         {0, 1}},
        {"end of stream with recordLength 47",
         WEXLOR_MODE_TIME_ORDER,
         {good, endOfStreamRecord(0, 47)},
         {},
         WEXLOR_OK,
         {0, 1},
         {0, 1}},
        {"timestamps 0 and the end-of-stream key's value",
         WEXLOR_MODE_TIME_ORDER,
         {frameRecord(kHuge, 60, 1), frameRecord(0, 60, 2), endOfStreamRecord(0)},
         {},
         WEXLOR_OK,
         {0, 1, 2},
         {1, 0, 2}},
    };
}

// Rows whose record lengths are honest while a header inside the frame is not. Most expect the
// record to be queued unchanged, the short UDP lengths expect a refusal, and the rows at the
// largest offsets expect a record that is held or a datagram that completes.
std::vector<HostileCase> headerCases() {
    const Bytes message = someIpMessage(SomeIpSpec{});
    std::vector<HostileCase> cases;
    // IHL counts 4-byte words and a header needs at least 5 of them, so 0 to 4 are too small; 15
    // is a legal value, but the frame is cut before the header ends.
    for (const uint8_t ihl : {0, 1, 2, 3, 4, 15}) {
        const std::string n = std::to_string(ihl);
        // Not a readable IPv4 header: no fragment to collate, no UDP to parse; queued as it is.
        cases.push_back({"IHL " + n + " in mode 3",
                         WEXLOR_MODE_IPV4_FRAGMENTS,
                         {frameRecordOf(5, ipv4WithIhl(ihl, {1, 2, 3, 4}, true))},
                         {},
                         WEXLOR_OK,
                         {0},
                         {0}});
        cases.push_back({"IHL " + n + " in mode 1",
                         WEXLOR_MODE_SOMEIP_TP,
                         {frameRecordOf(5, ipv4WithIhl(ihl, message, false))},
                         {},
                         WEXLOR_OK,
                         {0},
                         {0}});
    }
    // The AH length field counts 4-byte words less 2, so 255 claims (255 + 2) * 4 = 1028 bytes,
    // far more than the frame has.
    const Bytes ahPastFrame =
        authHeader(kProtocolUdp, 255, udpDatagram(message));  // claims 1028 bytes
    Ipv4Spec ah;
    ah.protocol = kProtocolAuthHeader;
    cases.push_back(
        {"an AH that runs past the frame, mode 1",
         WEXLOR_MODE_SOMEIP_TP,
         {frameRecordOf(5, encapsulate(kEtherTypeIpv4Value, ipv4Packet(ah, ahPastFrame)))},
         {},
         WEXLOR_OK,
         {0},
         {0}});
    cases.push_back(
        {"an AH that runs past an IPv6 frame, mode 1",
         WEXLOR_MODE_SOMEIP_TP,
         {frameRecordOf(5, encapsulate(kEtherTypeIpv6Value,
                                       ipv6Packet({kProtocolAuthHeader, {}}, ahPastFrame)))},
         {},
         WEXLOR_OK,
         {0},
         {0}});
    // Set only after the mode 1 row has been built from the same fields; earlier, it would have
    // turned that row's packet into a fragment.
    ah.moreFragments = true;
    cases.push_back(
        {"a fragment with an AH that runs past the frame, mode 3",
         WEXLOR_MODE_IPV4_FRAGMENTS,
         {frameRecordOf(5, encapsulate(kEtherTypeIpv4Value, ipv4Packet(ah, ahPastFrame)))},
         {},
         WEXLOR_OK,
         {0},
         {0}});

    // A well-formed record placed behind each short UDP datagram, to show that the refusal does
    // not stop the walk.
    const Bytes follower = someIpFrameRecord(SomeIpSpec{});
    // The UDP header itself takes 8 bytes, so 0 to 7 are impossible lengths and 8 leaves no
    // payload.
    for (uint16_t length = 0; length <= 8; ++length) {
        // No SOME/IP message in the datagram: refused and not consumed; the next record is handled.
        cases.push_back({"UDP Length " + std::to_string(length),
                         WEXLOR_MODE_SOMEIP_TP,
                         {someIpFrameRecord(SomeIpSpec{}, length), follower},
                         {},
                         WEXLOR_INVALID_RECORD,
                         {1},
                         {1}});
    }
    // A length that is too large is treated differently from one that is too small: the record is
    // queued uncollated and the status stays WEXLOR_OK.
    cases.push_back({"a UDP Length beyond the frame",
                     WEXLOR_MODE_SOMEIP_TP,
                     {someIpFrameRecord(SomeIpSpec{}, 1000)},
                     {},
                     WEXLOR_OK,
                     {0},
                     {0}});
    // The datagram really has 8 header bytes plus the message, so one more is the smallest overrun
    // and catches a comparison that is off by one.
    cases.push_back(
        {"a UDP Length beyond the frame by one byte",
         WEXLOR_MODE_SOMEIP_TP,
         {someIpFrameRecord(SomeIpSpec{}, static_cast<uint16_t>(8 + message.size() + 1))},
         {},
         WEXLOR_OK,
         {0},
         {0}});

    // Malformed SOME/IP data passes through uncollated; a valid short message is queued too.
    for (uint32_t length = 0; length <= 11; ++length) {
        // The SOME/IP Length counts the bytes behind the field, and the rest of the header takes 8
        // of them. Values 0 to 7 are therefore malformed, while 8 describes a message without
        // payload.
        cases.push_back({"SOME/IP Length " + std::to_string(length),
                         WEXLOR_MODE_SOMEIP_TP,
                         {someIpFrameRecord(withLength(SomeIpSpec{}, length))},
                         {},
                         WEXLOR_OK,
                         {0},
                         {0}});
        // A TP segment has 4 more header bytes, so it needs a Length of at least 12 and each value
        // of this loop is too small. The record must come out, not wait as part of a group.
        cases.push_back({"SOME/IP-TP Length " + std::to_string(length),
                         WEXLOR_MODE_SOMEIP_TP,
                         {someIpFrameRecord(withLength(tpSegment(0, true, {}), length))},
                         {},
                         WEXLOR_OK,
                         {0},
                         {0}});
    }
    // Adding the 8 bytes up to the end of the Length field would give 7 in 32 bits, so a wrapped
    // sum would make this message look tiny instead of too long.
    cases.push_back({"SOME/IP Length 0xFFFFFFFF",
                     WEXLOR_MODE_SOMEIP_TP,
                     {someIpFrameRecord(withLength(SomeIpSpec{}, 0xFFFFFFFF))},
                     {},
                     WEXLOR_OK,
                     {0},
                     {0}});
    // Offset 0 without the more flag would make this segment a complete message if its Length were
    // believed; it is queued as it came instead.
    cases.push_back(
        {"SOME/IP-TP Length 0xFFFFFFFF",
         WEXLOR_MODE_SOMEIP_TP,
         {someIpFrameRecord(withLength(tpSegment(0, false, patternBytes(16)), 0xFFFFFFFF))},
         {},
         WEXLOR_OK,
         {0},
         {0}});

    // Offsets at their maximum: collated, and held, for the message or datagram cannot complete.
    SomeIpSpec lastAtTop = tpSegment(0, false, patternBytes(16));
    // The largest 28-bit offset, counted in units of 16 bytes, is byte 4294967280. The 16 payload
    // bytes end at exactly 2 to the power 32, which is 0 in 32 bits; a wrapped end must not make
    // the message look complete.
    lastAtTop.tpOffsetUnits = 0x0FFFFFFF;
    // Copied after the offset is set, so the two messages differ only in the more flag.
    SomeIpSpec moreAtTop = lastAtTop;
    moreAtTop.tpFlags = 1;
    // Nothing below the offset has arrived, so the record counts as accepted and consumed but does
    // not come out, even after the end of stream.
    cases.push_back({"the last TP segment at the largest offset",
                     WEXLOR_MODE_SOMEIP_TP,
                     {someIpFrameRecord(lastAtTop)},
                     {},
                     WEXLOR_OK,
                     {0},
                     {},
                     1});
    cases.push_back({"a TP segment at the largest offset with more to come",
                     WEXLOR_MODE_SOMEIP_TP,
                     {someIpFrameRecord(moreAtTop)},
                     {},
                     WEXLOR_OK,
                     {0},
                     {},
                     1});
    // The 13-bit fragment offset counts units of 8 bytes, so its maximum is byte 65528. Eight
    // bytes there end at 65536, one more than 16 bits can hold.
    const uint32_t topFragment = 8 * 0x1FFF;
    cases.push_back({"the last fragment at the largest offset",
                     WEXLOR_MODE_IPV4_FRAGMENTS,
                     {frameRecordOf(5, ipv4Fragment(patternBytes(8), topFragment, false))},
                     {},
                     WEXLOR_OK,
                     {0},
                     {},
                     1});
    cases.push_back({"a fragment at the largest offset with more to come",
                     WEXLOR_MODE_IPV4_FRAGMENTS,
                     {frameRecordOf(5, ipv4Fragment(patternBytes(8), topFragment, true))},
                     {},
                     WEXLOR_OK,
                     {0},
                     {},
                     1});
    // A datagram completed by its fragment at the largest offset comes out whole.
    Ipv4Spec big;
    // Both fragments are built from these fields, because they must share an identification to
    // belong to one datagram. The first covers bytes 0 to 65527 and the second the last 8, so no
    // gap remains and both records come out.
    big.identification = 0x4242;
    cases.push_back({"a datagram that ends at the largest offset",
                     WEXLOR_MODE_IPV4_FRAGMENTS,
                     {frameRecordOf(6, ipv4Fragment(patternBytes(topFragment), 0, true, big)),
                      frameRecordOf(5, ipv4Fragment(patternBytes(8), topFragment, false, big))},
                     {},
                     WEXLOR_OK,
                     {0, 1},
                     {0, 1}});
    return cases;
}

TEST(HostileRecords, RecordLengthsAtEveryBoundary) {
    for (const HostileCase& c : recordLengthCases()) runCase(c);
}

TEST(HostileRecords, LyingIpUdpAndSomeIpHeaders) {
    for (const HostileCase& c : headerCases()) runCase(c);
}

TEST(HostileRecords, AnEmptyBufferIsAnArgumentError) {
    Handle h(1, 10, WEXLOR_MODE_TIME_ORDER);
    const Bytes record = frameRecord(1);
    uint8_t ended = 9;
    uint64_t consumed = 9;
    // The pointer is valid and only the size is 0. That is an error, unlike a buffer of 1 to 47
    // bytes, which is accepted with nothing consumed.
    EXPECT_EQ(Wexlor_InsertFrames(h.raw(), record.data(), 0, &ended, &consumed),
              WEXLOR_INVALID_ARGUMENT);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(ended, 0);
}

TEST(HostileRecords, AnEndOfStreamRecordLongerThanAnyBufferIsTakenAndWaitsForARoomyBuffer) {
    Handle h(1, 10, WEXLOR_MODE_TIME_ORDER);
    RecordSpec fields;  // only its header and 8 bytes are there
    fields.recordType = WEXLOR_END_OF_STREAM_TYPE;
    // Declares a span of 4294967303 bytes although the record built here has only 56.
    fields.recordLength = 0xFFFFFFFF;
    fields.frame = Bytes(8, 0);
    fields.dataLength = 0;
    const Bytes end = makeRecord(fields);
    const Bytes bytes = concat({frameRecord(1), end});
    const ExactBuffer input(bytes);
    uint8_t ended = 0;
    uint64_t consumed = 0;
    ASSERT_EQ(Wexlor_InsertFrames(h.raw(), input.data(), input.size(), &ended, &consumed),
              WEXLOR_OK);
    EXPECT_EQ(ended, 1);
    // The 64-bit operand keeps the sum from wrapping: it is 4294967411, where 32 bits would give
    // 115.
    const uint64_t sizes = 108 + uint64_t{0xFFFFFFFF} + 8;
    // The count exceeds the 164 bytes of the input, since an end-of-stream record is charged its
    // declared span. A host that adds consumed to its position lands behind its buffer.
    EXPECT_EQ(consumed, sizes);
    EXPECT_EQ(h.statistics().queuedBytes, sizes);
    // The frame record comes out; the end-of-stream record's span fits no buffer offered here.
    const std::vector<OutputRecord> out = retrieveAll(h.raw(), 4096);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].header.timestamp, 1u);
    // Retrieval still reports success for the frame, and the end-of-stream record stays queued.
    EXPECT_EQ(h.statistics().queuedFrames, 1u);
}

// Every record of a stream comes out, the end-of-stream record last, whatever the watermarks,
// the host offering the rest of its buffer again after each refusal for a full queue.
TEST(HostileRecords, WatermarksAtTheirLimits) {
    struct Watermarks {
        uint64_t low;
        uint64_t high;
    };
    // Each pair keeps low nonzero and below high, as creation would refuse it otherwise. The pair
    // 1 and 2 makes the queue fill up again and again; the others have room for the whole stream.
    const Watermarks cases[] = {
        {1, 2},
        {1, kHuge},
        {kSignBit - 1, kSignBit},
        {kSignBit, kSignBit + 1},
        {kSignBit + 1, kSignBit + 2},  // retrieval's allowance starts near the smallest int64_t
        {kHuge - 1, kHuge},
    };
    Bytes stream;
    std::vector<uint64_t> expected;
    for (uint64_t t : {5, 3, 8, 1, 9, 2, 7, 4}) {
        append(stream, frameRecord(t));
        expected.push_back(t);
    }
    // Sorted because the comparison is about completeness, not order. With watermarks 1 and 2 only
    // two records are queued at a time, so the output begins 3, 5, 1.
    std::sort(expected.begin(), expected.end());
    append(stream, endOfStreamRecord(0));
    for (const Watermarks& w : cases) {
        SCOPED_TRACE("lowWatermark " + std::to_string(w.low) + ", highWatermark " +
                     std::to_string(w.high));
        Handle h(w.low, w.high, WEXLOR_MODE_TIME_ORDER);
        std::vector<uint64_t> timestamps;
        uint64_t offset = 0;
        // The bound keeps a handle that makes no progress from looping forever. The smallest queue
        // takes 2 records in the first round and 1 in each later one, so the 9 records need 8
        // rounds.
        for (int round = 0; round < 100 && offset < stream.size(); ++round) {
            uint8_t ended = 0;
            uint64_t consumed = 0;
            const WexlorStatus status = Wexlor_InsertFrames(
                h.raw(), stream.data() + offset, stream.size() - offset, &ended, &consumed);
            ASSERT_TRUE(status == WEXLOR_OK || status == WEXLOR_QUEUE_FULL) << status;
            // Advances after a refusal too, since consumed covers the records taken before the
            // queue filled; the refused one is offered again next round.
            offset += consumed;
            uint64_t written = 0;
            // Room for 4096 bytes, while the whole stream is 8 * 108 + 56 = 920, so only the low
            // watermark limits what comes out.
            std::vector<uint8_t> buffer(1 << 12);
            const WexlorStatus got =
                Wexlor_GetFrames(h.raw(), buffer.data(), buffer.size(), 0, &written);
            ASSERT_TRUE(got == WEXLOR_OK || got == WEXLOR_BELOW_LOW_WATERMARK) << got;
            for (const OutputRecord& r :
                 parseRecords(buffer.data(), got == WEXLOR_OK ? written : 0)) {
                // The end-of-stream record carries timestamp 0, so it is noted as the largest
                // value, which no frame of this stream has, to be recognised below.
                timestamps.push_back(
                    r.header.recordType == WEXLOR_END_OF_STREAM_TYPE ? kHuge : r.header.timestamp);
            }
        }
        ASSERT_EQ(offset, stream.size());
        // An empty list has no last element to look at.
        ASSERT_FALSE(timestamps.empty());
        EXPECT_EQ(timestamps.back(), kHuge);
        // The marker's place is checked before the sort, which would move it to the end wherever
        // it had been. It is then removed, because expected lists frames only.
        timestamps.pop_back();
        std::sort(timestamps.begin(), timestamps.end());
        EXPECT_EQ(timestamps, expected);
    }
}

}  // namespace
}  // namespace wexlor::test

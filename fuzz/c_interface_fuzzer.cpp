// Property: whatever sequence of calls a host makes through the C interface, and whatever bytes
// it inserts, the library
// - answers every call with exactly the status that its argument checks and the insertion and
//   retrieval rules give (so always one of the documented set), and touches out-parameters only
//   as documented;
// - writes nothing outside the caller's buffer (guard bytes around it), nothing in the span of a
//   record beyond its frame, and nothing into the input buffer;
// - writes back to back records whose spans add up to bytesWritten, each one byte for byte an
//   accepted record (only WEXLOR_CONTINUATION_FLAG added, and only by a collator at a non-zero
//   offset; with the every-frame option, the bits it owns written as its verdict says);
// - keeps its counters: receivedFrames, collatedFrames and collatedBytes as the records examined
//   and collated give them, queuedFrames and queuedBytes as what was queued, drained and taken;
// - collates exactly as its documented rules say: a group completes when its pieces cover every
//   byte from 0 to the end its last piece gives and nothing past it; a piece at a held offset
//   with the same payload bytes takes the held one's place, one with other bytes gives the group
//   up and starts a new one; a group whose newest piece is more than highWatermark records old
//   (counting the records offered to the collation step) is given up; SOME/IP-TP messages are
//   keyed by their Session ID too; with WEXLOR_COLLATE_IPV6 the fragments of IPv6 UDP datagrams
//   and SOME/IP-TP segments over IPv6 UDP go by the same rules, in groups apart from IPv4's;
// - keeps the queue exactly as that model says: every record, passed or of a completed group,
//   comes out once, in key order (a group under the timestamp of its lowest-offset piece, its
//   pieces in offset order), equal keys in the order placed, the end-of-stream record last, and
//   retrieval takes exactly the fitting run of front records that the allowance permits;
// - keeps a group whole: once retrieval has taken some of a group's pieces, the rest stay at the
//   front, ahead of records queued later with smaller keys;
// - with WEXLOR_KEEP_EVERY_FRAME, gives every accepted frame record back once: the pieces of a
//   group given up (other bytes at a held offset, expired, open at the end of the stream) and
//   the earlier copy of a repeat leave alone under their own timestamps with their verdict, and
//   in mode 1 a frame without a SOME/IP message is queued with its verdict; the library owns the
//   continuation and verdict bits of every frame record it gives out.
//
// Every record is tagged with a unique number in its reserved24 field, which the library carries
// through unchanged, so that each output record is known. Which records a call accepts is worked
// out from the insertion rules and from bytesConsumed; which ones a collator takes, from the
// harness's own reading of each frame (frame_oracle.h), apart from the library's views; what
// the collators then do, from a model of the groups that is compared with the collation tables
// after every call.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "api/preprocessing_context.h"
#include "builders/ethernet.h"
#include "builders/record.h"
#include "builders/someip.h"
#include "call_script.h"
#include "frame_oracle.h"
#include "frames/byte_order.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "wexlor/wexlor.h"
#include "wexlor/wexlor_record.h"

namespace {

namespace oracle = wexlor::fuzz::oracle;
using wexlor::PreprocessingContext;
using wexlor::fuzz::FuzzInput;
namespace script = wexlor::fuzz::script;
namespace builders = wexlor::builders;
using Bytes = std::vector<uint8_t>;

constexpr std::size_t kGuard = 64;
constexpr uint64_t kGetAllBufferSize = 256 * 1024;
constexpr int kGetAllRounds = 4096;
constexpr uint64_t kUntouched64 = 0xC5C5C5C5C5C5C5C5ULL;
constexpr uint8_t kUntouched8 = 0xC5;

uint8_t fill(std::size_t i) { return static_cast<uint8_t>(0xA5 ^ (i * 31)); }

// A caller's output buffer with guard bytes on both sides, all pre-filled with a known pattern.
class GuardedBuffer {
public:
    explicit GuardedBuffer(uint64_t size)
        : size_(size), block_(new uint8_t[kGuard + size + kGuard]) {
        for (std::size_t i = 0; i < kGuard + size + kGuard; ++i) block_[i] = fill(i);
    }
    uint8_t* data() { return block_.get() + kGuard; }
    uint64_t size() const { return size_; }
    // True when byte i of the buffer (may be outside it, within the guards) still holds the fill.
    bool untouched(int64_t i) const {
        const auto at = static_cast<std::size_t>(i + static_cast<int64_t>(kGuard));
        return block_[at] == fill(at);
    }
    bool untouchedRange(uint64_t from, uint64_t to) const {
        for (uint64_t i = from; i < to; ++i) {
            if (!untouched(static_cast<int64_t>(i))) return false;
        }
        return true;
    }
    bool guardsIntact() const {
        for (int64_t i = 1; i <= static_cast<int64_t>(kGuard); ++i) {
            if (!untouched(-i) || !untouched(static_cast<int64_t>(size_) + i - 1)) return false;
        }
        return true;
    }

private:
    uint64_t size_;
    std::unique_ptr<uint8_t[]> block_;
};

enum class Fate { kRefused, kPassed, kCollated };

// The collation entry a piece belongs to: (Identification, source, destination, protocol) in
// mode 3; (Service, Method and Client ID, destination, source address and UDP source port) and
// the Session ID in mode 1; with the IP version, and the addresses of IPv6 in full.
struct GroupKey {
    uint8_t version = 4;
    uint64_t id = 0;
    std::array<uint8_t, 16> destination{};  // IPv4: the first four bytes
    std::array<uint8_t, 16> source{};
    uint32_t protocolOrPort = 0;
    uint32_t session = 0;
    auto fields() const {
        return std::tie(version, id, destination, source, protocolOrPort, session);
    }
    bool operator==(const GroupKey& o) const { return fields() == o.fields(); }
    bool operator<(const GroupKey& o) const { return fields() < o.fields(); }
};

struct Prediction {
    Fate fate = Fate::kPassed;
    bool noSomeIp = false;  // a UDP frame without a SOME/IP message, kept by the option
    GroupKey key;
    uint32_t offset = 0;
    uint64_t payloadLength = 0;  // the group bytes it carries, fill excluded
    bool last = false;           // it gives the group's end
    Bytes payload;               // those bytes
};

// The group key of a SOME/IP message: its Service, Method and Client ID.
uint64_t messageKey(const builders::SomeIpSpec& m) {
    return (uint64_t{m.serviceId} << 48) | (uint64_t{m.methodId} << 32) | uint64_t{m.clientId};
}

// What the collation step of the mode does with a record whose frame bytes all lie in the
// buffer, by the harness's own reading of the frame (frame_oracle.h) and the library's
// documented choices (docs/ip-fragments.md, docs/someip-tp.md); over IPv6 only with
// WEXLOR_COLLATE_IPV6.
Prediction predict(const uint8_t* recordStart, uint32_t mode, bool ipv6) {
    Prediction p;
    if (mode != WEXLOR_MODE_IPV4_FRAGMENTS && mode != WEXLOR_MODE_SOMEIP_TP) return p;
    const WexlorRecordHeader header = WexlorRecord_ReadHeader(recordStart);
    const bool fcs = header.frameKind != WEXLOR_FRAME_KIND_WITHOUT_FCS;
    const oracle::Layer3 l3 =
        oracle::layer3Of(recordStart + WEXLOR_RECORD_HEADER_SIZE, header.dataLength, fcs);
    const std::optional<oracle::Ipv4> ip = oracle::ipv4Of(l3);
    if (mode == WEXLOR_MODE_IPV4_FRAGMENTS && ipv6 && !ip) {
        // A Fragment header naming UDP behind at most two extension headers, within the packet
        // the Payload Length bounds; an atomic fragment is a whole datagram and passes.
        const std::optional<oracle::Ipv6Fragment> f = oracle::ipv6FragmentOf(l3);
        if (!f || (f->offset == 0 && !f->more)) return p;
        p.fate = Fate::kCollated;
        p.key.version = 6;
        p.key.id = f->fields.identification;
        p.key.destination = f->fields.ip.destination;
        p.key.source = f->fields.ip.source;
        p.offset = f->offset;
        p.payloadLength = f->payloadLength;
        p.last = !f->more;
        const uint8_t* const payload = l3.bytes + f->payloadOffset;
        p.payload.assign(payload, payload + p.payloadLength);
        return p;
    }
    if (mode == WEXLOR_MODE_IPV4_FRAGMENTS) {
        // The IPv4 header's own protocol: fragments of AH-protected datagrams are not collated.
        if (!ip || ip->fields.protocol != 17 || !oracle::isFragment(*ip) ||
            ip->fields.dontFragment) {
            return p;
        }
        p.fate = Fate::kCollated;
        p.key.id = ip->fields.identification;
        std::copy(ip->fields.destination.begin(), ip->fields.destination.end(),
                  p.key.destination.begin());
        std::copy(ip->fields.source.begin(), ip->fields.source.end(), p.key.source.begin());
        p.key.protocolOrPort = 17;
        p.offset = ip->fields.fragmentOffset;
        p.payloadLength = oracle::fragmentPayloadLength(*ip, l3, header.dataLength, fcs);
        p.last = !ip->fields.moreFragments;
        const uint8_t* const payload = l3.bytes + ip->headerSize;
        p.payload.assign(payload, payload + p.payloadLength);
        return p;
    }
    // A later IPv4 fragment starts with datagram bytes, not with a UDP header: passed as it is.
    if (ip && ip->fields.fragmentOffset != 0) return p;
    oracle::Udp udp;
    oracle::Message first;
    switch (oracle::someIpContentOf(l3, &udp, &first)) {
        case oracle::SomeIpContent::kNoUdp:
        case oracle::SomeIpContent::kMalformed:
            return p;  // passed through
        case oracle::SomeIpContent::kNoMessage:
            p.fate = Fate::kRefused;
            return p;
        case oracle::SomeIpContent::kMessages:
            break;
    }
    // Only the first message decides, and only segments carried over IPv4 UDP are collated, or
    // with the option over IPv6 UDP (the UDP header behind the fixed header or one AH).
    if (!first.tp || (!ip && !ipv6)) return p;
    p.fate = Fate::kCollated;
    p.key.id = messageKey(first.fields);
    if (ip) {
        std::copy(ip->fields.destination.begin(), ip->fields.destination.end(),
                  p.key.destination.begin());
        std::copy(ip->fields.source.begin(), ip->fields.source.end(), p.key.source.begin());
    } else {
        // A UDP header was found behind an IP header that is not IPv4: a whole IPv6 header.
        p.key.version = 6;
        p.key.destination = oracle::ipv6AddressAt(l3.bytes + 24);
        p.key.source = oracle::ipv6AddressAt(l3.bytes + 8);
    }
    p.key.protocolOrPort = udp.fields.sourcePort;
    p.key.session = first.fields.sessionId;
    p.offset = first.fields.tpOffsetUnits * 16;
    p.payloadLength = first.length - 12;
    p.last = (first.fields.tpFlags & 1) == 0;
    // Behind the UDP header, the message's 16-byte header and its 4-byte TP header.
    const uint8_t* const payload = l3.bytes + udp.offset + 8 + first.offset + 16 + 4;
    p.payload.assign(payload, payload + p.payloadLength);
    return p;
}

// One record the harness has put into an insertion buffer.
struct Record {
    Bytes bytes;                // as it lay in the buffer: its span, or up to the buffer's end
    uint32_t verdict = 0;       // with the every-frame option: the verdict it is queued with
    bool continuation = false;  // queued as a piece at a non-zero offset of a complete group
    uint64_t size = 0;
    uint64_t timestamp = 0;
    uint32_t dataLength = 0;
    uint32_t recordFlags = 0;
    bool endOfStream = false;
    Prediction prediction;
    bool accepted = false;
    bool output = false;
    uint64_t stream = 0;
};

// An open group of the model: its pieces by offset, the end its last piece gave, and the number
// of the record of its newest piece.
struct ModelGroup {
    std::map<uint32_t, uint64_t> pieces;
    uint64_t expected = 0;
    uint64_t newest = 0;
};

struct Candidate {
    uint64_t id = 0;
    uint64_t size = 0;
    bool endOfStream = false;
    bool acceptable = false;
    Fate fate = Fate::kPassed;
};

WexlorStatus expectedCreateStatus(uint64_t low, uint64_t high, uint32_t mode) {
    if (low == 0) return WEXLOR_INVALID_LOW_WATERMARK;
    if (high == 0) return WEXLOR_INVALID_HIGH_WATERMARK;
    if (low > high) return WEXLOR_INVALID_LOW_WATERMARK;
    if (low == high) return WEXLOR_WATERMARKS_EQUAL;
    const uint32_t base = mode & ~uint32_t{WEXLOR_KEEP_EVERY_FRAME | WEXLOR_COLLATE_IPV6};
    if (base < 1 || base > 4) return WEXLOR_INVALID_MODE;
    return WEXLOR_OK;
}

constexpr uint32_t kOwnedFlags = WEXLOR_CONTINUATION_FLAG | WEXLOR_VERDICT_MASK;
// Where each record carries the harness's tag: reserved24, which the library carries through.
constexpr std::size_t kTagOffset = offsetof(WexlorRecordHeader, reserved24);

class Session {
public:
    Session() = default;
    ~Session() {
        if (handle_ != nullptr) {
            FUZZ_CHECK(Wexlor_DestroyHandle(&handle_) == WEXLOR_OK, "destroying a live handle");
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void run(FuzzInput& in) {
        create(script::decodeCreate(in));
        while (!in.empty()) {
            switch (in.u8() % script::kOpCount) {
                case script::kInsert:
                    insertOp(in);
                    break;
                case script::kGet:
                    getOp(in);
                    break;
                case script::kStatistics:
                    statisticsOp(in.u8());
                    break;
                case script::kFlush:
                    flushOp(in.u8());
                    break;
                case script::kRecreate:
                    recreateOp(in);
                    break;
                case script::kCorrupt:
                    corruptOp(in);
                    break;
                case script::kGetAll:
                    getAll(in.u8() != 0);
                    break;
                case script::kEndOfStream:
                    endOfStreamOp(in);
                    break;
                case script::kSizedRecord:
                    sizedRecordOp(in);
                    break;
                default:
                    break;
            }
        }
    }

private:
    // ---- handle life ----

    void create(const script::CreateArguments& a) {
        static int sentinelTarget = 0;
        auto* const sentinel = reinterpret_cast<WexlorHandle*>(&sentinelTarget);
        WexlorHandle* out = sentinel;
        const WexlorStatus status =
            Wexlor_CreateHandle(&out, a.lowWatermark, a.highWatermark, a.mode);
        const WexlorStatus expected = expectedCreateStatus(a.lowWatermark, a.highWatermark, a.mode);
        FUZZ_CHECK(status == expected, "Wexlor_CreateHandle status");
        if (status == WEXLOR_OK) {
            FUZZ_CHECK(out != nullptr && out != sentinel, "a created handle is stored");
            handle_ = out;
            mode_ = a.mode & ~uint32_t{WEXLOR_KEEP_EVERY_FRAME | WEXLOR_COLLATE_IPV6};
            keep_ = (a.mode & WEXLOR_KEEP_EVERY_FRAME) != 0;
            ipv6_ = (a.mode & WEXLOR_COLLATE_IPV6) != 0;
            low_ = a.lowWatermark;
            high_ = a.highWatermark;
            received_ = 0;
            startStream();
            checkState();
        } else if (status == WEXLOR_INVALID_MODE) {
            FUZZ_CHECK(out == nullptr, "an invalid mode sets *handleOut to null");
        } else {
            FUZZ_CHECK(out == sentinel, "a watermark error leaves *handleOut untouched");
        }
    }

    void recreateOp(FuzzInput& in) {
        const uint8_t variant = in.u8();
        if (variant >= script::kVariantBase) {
            switch ((variant - script::kVariantBase) % script::kRecreateVariantCount) {
                case script::kDestroyNullRef:
                    FUZZ_CHECK(Wexlor_DestroyHandle(nullptr) == WEXLOR_INVALID_ARGUMENT,
                               "destroy(null)");
                    break;
                case script::kDestroyRefToNull: {
                    WexlorHandle* none = nullptr;
                    FUZZ_CHECK(Wexlor_DestroyHandle(&none) == WEXLOR_INVALID_ARGUMENT,
                               "destroy(&null)");
                    break;
                }
                case script::kCreateNullOut:
                    FUZZ_CHECK(Wexlor_CreateHandle(nullptr, 1, 2, WEXLOR_MODE_TIME_ORDER) ==
                                   WEXLOR_INVALID_ARGUMENT,
                               "create with a null handleOut");
                    break;
                default:
                    break;
            }
        }
        destroy();
        create(script::decodeCreate(in));
    }

    void destroy() {
        if (handle_ == nullptr) return;
        FUZZ_CHECK(Wexlor_DestroyHandle(&handle_) == WEXLOR_OK, "Wexlor_DestroyHandle status");
        FUZZ_CHECK(handle_ == nullptr, "destroy sets the caller's variable to null");
        forgetHandle();
    }

    void forgetHandle() {
        handle_ = nullptr;
        startStream();
    }

    // ---- the model of one stream ----

    void startStream() {
        ++stream_;
        queue_.clear();
        held_.clear();
        continued_.clear();
        takenContinued_ = false;
        groups_.clear();
        collatedFrames_ = 0;
        collatedBytes_ = 0;
        endOfStream_ = false;
        endOfStreamOut_ = false;
        stats_ = WexlorStatistics{};
    }

    // The record numbered `number` among the records offered to the collation step is accepted.
    void accept(uint64_t id, uint64_t number) {
        Record& r = records_.at(id);
        r.accepted = true;
        r.stream = stream_;
        if (!r.endOfStream) expireGroups(number);
        if (r.endOfStream && keep_) giveUpAll(WEXLOR_VERDICT_OPEN_AT_END);
        if (r.prediction.fate == Fate::kCollated) {
            ++collatedFrames_;
            collatedBytes_ += r.size;
            collate(id, number);
        } else {
            r.verdict = r.prediction.noSomeIp ? uint32_t{WEXLOR_VERDICT_NO_SOMEIP} : 0u;
            queue_.insert({r.endOfStream ? UINT64_MAX : r.timestamp, nextSequence_++, id});
        }
    }

    // With the every-frame option, a piece that does not leave with its group is queued alone
    // under its own timestamp.
    void leaveAlone(uint64_t id, uint32_t verdict) {
        if (!keep_) return;
        Record& r = records_.at(id);
        r.verdict = verdict;
        r.continuation = false;
        queue_.insert({r.timestamp, nextSequence_++, id});
    }
    void giveUp(const ModelGroup& g, uint32_t verdict) {
        for (const auto& [offset, id] : g.pieces) leaveAlone(id, verdict);
    }
    // Every open group, oldest newest piece first.
    void giveUpAll(uint32_t verdict) {
        std::vector<std::pair<uint64_t, GroupKey>> byAge;
        for (const auto& [key, g] : groups_) byAge.emplace_back(g.newest, key);
        std::sort(byAge.begin(), byAge.end());
        for (const auto& [newest, key] : byAge) giveUp(groups_.at(key), verdict);
        groups_.clear();
    }
    std::size_t queued() const { return queue_.size() + held_.size(); }

    // ---- the model of the collators ----

    // Before record `number` is offered, every group whose newest piece is more than the high
    // watermark of records before it is given up.
    void expireGroups(uint64_t number) {
        std::vector<std::pair<uint64_t, GroupKey>> expired;
        for (const auto& [key, g] : groups_) {
            if (number - g.newest > high_) expired.emplace_back(g.newest, key);
        }
        std::sort(expired.begin(), expired.end());  // oldest newest piece first
        for (const auto& [newest, key] : expired) {
            giveUp(groups_.at(key), WEXLOR_VERDICT_EXPIRED);
            groups_.erase(key);
        }
    }

    // True when the pieces with payload cover [0, expected) exactly, with no gap and nothing
    // past it.
    bool covers(const ModelGroup& g) const {
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (const auto& [offset, id] : g.pieces) {
            const uint64_t length = records_.at(id).prediction.payloadLength;
            if (length != 0) ranges.emplace_back(offset, offset + length);
        }
        std::sort(ranges.begin(), ranges.end());
        uint64_t covered = 0;
        for (const auto& [from, to] : ranges) {
            if (from > covered) return false;
            covered = std::max(covered, to);
        }
        return covered == g.expected;
    }

    void collate(uint64_t id, uint64_t number) {
        const Prediction& p = records_.at(id).prediction;
        ModelGroup& g = groups_[p.key];
        const auto held = g.pieces.find(p.offset);
        if (held != g.pieces.end()) {
            if (records_.at(held->second).prediction.payload != p.payload) {
                giveUp(g, WEXLOR_VERDICT_DISPLACED);
                g = ModelGroup{};  // other bytes at a held offset: a new group
            } else {
                leaveAlone(held->second, WEXLOR_VERDICT_REPLACED_REPEAT);
            }
        }
        g.pieces[p.offset] = id;
        if (p.last) g.expected = uint64_t{p.offset} + p.payloadLength;
        g.newest = number;
        if (!covers(g)) return;
        // Complete: the pieces join the queue in offset order under the lowest one's timestamp.
        const uint64_t key = records_.at(g.pieces.begin()->second).timestamp;
        for (auto it = g.pieces.begin(); it != g.pieces.end(); ++it) {
            Record& piece = records_.at(it->second);
            piece.verdict = 0;
            piece.continuation = it->first != 0;
            if (std::next(it) != g.pieces.end()) continued_.insert(it->second);
            queue_.insert({key, nextSequence_++, it->second});
        }
        groups_.erase(p.key);
    }

    // ---- insertion ----

    void insertOp(FuzzInput& in) {
        const uint16_t length = in.u16();
        const uint8_t cutCount = in.u8() % 4;
        uint16_t cuts[3] = {0, 0, 0};
        for (uint8_t i = 0; i < cutCount; ++i) cuts[i] = in.u16();
        const uint8_t variant = in.u8();
        auto [data, size] = in.bytes(length);
        std::size_t at = 0;
        for (uint8_t i = 0; i < cutCount && at < size; ++i) {
            const std::size_t piece = cuts[i] < size - at ? cuts[i] : size - at;
            insert(data + at, piece, variant);
            at += piece;
        }
        insert(data + at, size - at, variant);
    }

    void endOfStreamOp(FuzzInput& in) {
        const uint64_t timestamp = script::decodeEndOfStreamTimestamp(in.u8());
        const uint32_t length = script::decodeEndOfStreamLength(in.u8());
        const Bytes record = builders::endOfStreamRecord(timestamp, length);
        insert(record.data(), record.size(), 0);
    }

    // One frame record of a chosen length, its frame the input's prefix and then a pattern.
    void sizedRecordOp(FuzzInput& in) {
        const uint8_t selector = in.u8();
        const uint32_t length = script::decodeSizedFrameLength(selector, in.u16());
        const uint64_t timestamp = in.u16();
        const uint8_t flags = in.u8();
        auto [prefix, prefixSize] = in.bytes(in.u8());
        Bytes frame(length);
        for (uint32_t i = 0; i < length; ++i)
            frame[i] = i < prefixSize ? prefix[i] : static_cast<uint8_t>(i * 7 + 3);
        if ((flags & script::kSizedFixIpv4Length) != 0 && length >= 34 && frame[12] == 0x08 &&
            frame[13] == 0x00) {
            const uint32_t total = length - 14 < 0xFFFF ? length - 14 : 0xFFFF;
            frame[16] = static_cast<uint8_t>(total >> 8);
            frame[17] = static_cast<uint8_t>(total);
        }
        const Bytes record = builders::frameRecordOf(timestamp, frame);
        insert(record.data(), record.size(), 0);
    }

    // Tags the records of buffer as the split finds them and returns them in buffer order.
    std::vector<Candidate> tagRecords(uint8_t* buffer, uint64_t size) {
        std::vector<Candidate> candidates;
        uint64_t offset = 0;
        while (size - offset >= WEXLOR_RECORD_HEADER_SIZE) {
            uint8_t* const start = buffer + offset;
            const uint64_t id = nextId_++;
            wexlor::storeLittleEndian64(start + kTagOffset, id);
            const WexlorRecordHeader h = WexlorRecord_ReadHeader(start);
            Record r;
            r.size = WexlorRecord_Span(&h);
            const uint64_t remaining = size - offset;
            const bool within = r.size <= remaining;
            r.bytes.assign(start, start + (within ? r.size : remaining));
            r.timestamp = h.timestamp;
            r.dataLength = h.dataLength;
            r.recordFlags = h.recordFlags;
            r.endOfStream = WexlorRecord_IsEndOfStream(&h) != 0;
            Candidate c;
            c.id = id;
            c.size = r.size;
            c.endOfStream = r.endOfStream;
            const bool lengthsAgree =
                r.size >= WEXLOR_RECORD_HEADER_SIZE + (r.endOfStream ? 0 : uint64_t{h.dataLength});
            c.acceptable = (r.endOfStream || within) && lengthsAgree;
            if (c.acceptable && !r.endOfStream) {
                r.prediction = predict(start, mode_, ipv6_);
                if (r.prediction.fate == Fate::kRefused) {
                    // Queued with its verdict under the every-frame option, refused otherwise.
                    if (keep_) {
                        r.prediction.fate = Fate::kPassed;
                        r.prediction.noSomeIp = true;
                    } else {
                        c.acceptable = false;
                    }
                }
            }
            c.fate = r.prediction.fate;
            records_.emplace(id, std::move(r));
            candidates.push_back(c);
            if (!within || c.size < WEXLOR_RECORD_HEADER_SIZE) break;
            offset += c.size;
        }
        return candidates;
    }

    void insert(const uint8_t* data, std::size_t size, uint8_t variantByte) {
        const bool variant = variantByte >= script::kVariantBase;
        const uint8_t which =
            variant ? (variantByte - script::kVariantBase) % script::kInsertVariantCount : 0xFF;
        // An exact-size copy, so that a read past its end is caught.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[size == 0 ? 1 : size]);
        if (size != 0) std::memcpy(buffer.get(), data, size);
        const std::vector<Candidate> candidates = tagRecords(buffer.get(), size);
        const Bytes before(buffer.get(), buffer.get() + size);

        uint8_t ended = kUntouched8;
        uint64_t consumed = kUntouched64;
        WexlorHandle* const handle = which == script::kInsertNullHandle ? nullptr : handle_;
        const uint8_t* const pointer = which == script::kInsertNullBuffer ? nullptr : buffer.get();
        const uint64_t bufferSize = which == script::kInsertZeroSize ? 0 : size;
        const WexlorStatus status = Wexlor_InsertFrames(
            handle, pointer, bufferSize, which == script::kInsertNullEndOfStream ? nullptr : &ended,
            which == script::kInsertNullBytesConsumed ? nullptr : &consumed);
        FUZZ_CHECK(size == 0 || std::memcmp(before.data(), buffer.get(), size) == 0,
                   "the input buffer is unchanged");

        if (which == script::kInsertNullEndOfStream || which == script::kInsertNullBytesConsumed) {
            FUZZ_CHECK(status == WEXLOR_INVALID_ARGUMENT, "insert with a null out-parameter");
            FUZZ_CHECK(ended == kUntouched8 && consumed == kUntouched64,
                       "out-parameters untouched");
            return;
        }
        auto expectEarly = [&](WexlorStatus expected, const char* what) {
            FUZZ_CHECK(status == expected, what);
            FUZZ_CHECK(ended == 0 && consumed == 0, "out-parameters are 0 after an early result");
            if (handle_ != nullptr) checkState();
        };
        if (handle == nullptr)
            return expectEarly(WEXLOR_INVALID_ARGUMENT, "insert with a null handle");
        if (stats_.queuedFrames >= high_)
            return expectEarly(WEXLOR_QUEUE_FULL, "insert into a full queue");
        if (pointer == nullptr || bufferSize == 0)
            return expectEarly(WEXLOR_INVALID_ARGUMENT, "insert of no bytes");

        if (endOfStream_) startStream();
        FUZZ_CHECK(ended == 0 || ended == 1, "endOfStreamOut is 0 or 1");
        resolveInsertion(candidates, status, consumed, ended == 1);
        checkState();
    }

    // Works out from bytesConsumed which records the call accepted and checks that the insertion
    // rules allow that outcome, its status, endOfStreamOut and the count of examined records.
    void resolveInsertion(const std::vector<Candidate>& c, WexlorStatus status, uint64_t consumed,
                          bool endedOut) {
        const std::size_t end = c.size();
        // Before the first collated record the queue's length is known exactly; behind it a
        // drain may have added records. Passed records alone put a floor under it.
        uint64_t floor = stats_.queuedFrames;
        std::size_t exactUntil = end;
        std::size_t certainlyFull = end;
        std::size_t exactFull = end;
        // With the every-frame option, an offered record may expire groups into the queue, so
        // behind the first record offered while groups are open the length is a floor only.
        const bool givingUp = keep_ && !groups_.empty();
        for (std::size_t i = 0; i < end; ++i) {
            if (floor >= high_) {
                certainlyFull = i;
                if (exactUntil == end) exactFull = i;
                break;
            }
            if (!c[i].acceptable) continue;
            if (c[i].endOfStream) break;
            if (c[i].fate == Fate::kPassed) ++floor;
            if ((c[i].fate == Fate::kCollated || givingUp) && exactUntil == end) exactUntil = i + 1;
        }
        std::vector<std::size_t> acceptable;
        for (std::size_t i = 0; i < certainlyFull; ++i) {
            if (!c[i].acceptable) continue;
            acceptable.push_back(i);
            if (c[i].endOfStream) break;
        }
        std::size_t n = 0;
        uint64_t sum = 0;
        bool found = consumed == 0;
        while (!found && n < acceptable.size()) {
            sum += c[acceptable[n]].size;
            ++n;
            if (sum == consumed) found = true;
            if (sum > consumed) break;
        }
        FUZZ_CHECK(found, "bytesConsumed is the size of a run of acceptable records");
        const bool endOfStreamAccepted = n > 0 && c[acceptable[n - 1]].endOfStream;
        const std::size_t examined = endOfStreamAccepted ? acceptable[n - 1] + 1 : end;

        // The first record refused for a full queue lies in [lo, hi]; `end` means none was.
        std::size_t lo = n > 0 ? acceptable[n - 1] + 1 : 0;
        std::size_t hi = n < acceptable.size() ? acceptable[n] : certainlyFull;
        if (exactFull != end) {
            FUZZ_CHECK(lo <= exactFull && exactFull <= hi,
                       "records are refused exactly when the queue is full");
            lo = hi = exactFull;
        } else if (lo < exactUntil) {
            lo = exactUntil;
        }
        if (endOfStreamAccepted) lo = hi = examined;
        FUZZ_CHECK(lo <= hi, "the accepted records agree with the queue-full rule");

        bool invalidBefore = false;  // a record refused with 9 among those examined
        for (std::size_t i = 0; i < examined; ++i)
            invalidBefore = invalidBefore || !c[i].acceptable;
        const bool fullPossible = lo < examined;
        const bool notFullPossible = hi >= examined;
        const WexlorStatus otherwise = invalidBefore ? WEXLOR_INVALID_RECORD : WEXLOR_OK;
        FUZZ_CHECK((fullPossible && status == WEXLOR_QUEUE_FULL) ||
                       (notFullPossible && status == otherwise),
                   "Wexlor_InsertFrames status");
        FUZZ_CHECK(endedOut == endOfStreamAccepted,
                   "endOfStreamOut tells whether an end of stream was accepted");

        received_ += endOfStreamAccepted ? examined - 1 : examined;
        // The call once more, record by record, on the model: a record meets a full queue, or is
        // offered to the collation step (its lengths agree and it is not an end of stream: the
        // collators number it, whatever they make of it), or is an end of stream, accepted.
        std::size_t taken = 0;
        for (std::size_t i = 0; i < examined && queued() < high_; ++i) {
            if (c[i].endOfStream && c[i].acceptable) {
                FUZZ_CHECK(taken < n && acceptable[taken] == i,
                           "the model accepts what the library accepted");
                ++taken;
                accept(c[i].id, offered_);
                break;
            }
            if (c[i].acceptable) {
                FUZZ_CHECK(taken < n && acceptable[taken] == i,
                           "the model accepts what the library accepted");
                ++taken;
                accept(c[i].id, ++offered_);
            } else if (c[i].fate == Fate::kRefused) {
                expireGroups(++offered_);  // offered, and refused by the collation step
            }
        }
        FUZZ_CHECK(taken == n, "the model accepts what the library accepted");
        endOfStream_ = endOfStreamAccepted;
    }

    // ---- retrieval ----

    void getOp(FuzzInput& in) {
        const uint8_t selector = in.u8();
        const uint16_t raw = selector >= script::kRawSelector ? in.u16() : 0;
        const uint8_t single = in.u8();
        const uint8_t variant = in.u8();
        get(script::decodeGetSize(selector, raw), single, variant);
    }

    void getAll(bool single) {
        for (int round = 0; round < kGetAllRounds && handle_ != nullptr; ++round) {
            if (stats_.queuedFrames == 0) return;
            const uint64_t size =
                stats_.queuedBytes < kGetAllBufferSize ? stats_.queuedBytes : kGetAllBufferSize;
            if (get(size, single ? 1 : 0, 0) == 0) return;
        }
    }

    // Returns the bytes written (0 on any status but 0).
    uint64_t get(uint64_t size, uint8_t single, uint8_t variantByte) {
        const bool variant = variantByte >= script::kVariantBase;
        const uint8_t which =
            variant ? (variantByte - script::kVariantBase) % script::kGetVariantCount : 0xFF;
        GuardedBuffer buffer(size);
        uint64_t written = kUntouched64;
        WexlorHandle* const handle = which == script::kGetNullHandle ? nullptr : handle_;
        const uint64_t bufferSize = which == script::kGetZeroSize ? 0 : size;
        const WexlorStatus status = Wexlor_GetFrames(
            handle, which == script::kGetNullBuffer ? nullptr : buffer.data(), bufferSize, single,
            which == script::kGetNullBytesWritten ? nullptr : &written);
        FUZZ_CHECK(buffer.guardsIntact(), "nothing is written outside the caller's buffer");

        WexlorStatus expected = WEXLOR_OK;
        if (handle == nullptr || which == script::kGetNullBytesWritten) {
            expected = WEXLOR_INVALID_ARGUMENT;
        } else if (which == script::kGetNullBuffer || bufferSize == 0) {
            expected = WEXLOR_INVALID_ARGUMENT;
        } else if (stats_.queuedFrames < low_ && !endOfStream_) {
            expected = WEXLOR_BELOW_LOW_WATERMARK;
        }
        FUZZ_CHECK(status == expected, "Wexlor_GetFrames status");
        if (status != WEXLOR_OK) {
            FUZZ_CHECK(written == kUntouched64, "bytesWritten is written only on success");
            FUZZ_CHECK(buffer.untouchedRange(0, size), "a failed retrieval writes nothing");
            if (handle_ != nullptr) checkState();
            return 0;
        }
        FUZZ_CHECK(written <= size, "bytesWritten fits the buffer");
        FUZZ_CHECK(buffer.untouchedRange(written, size), "nothing is written behind the records");
        takeOutput(buffer, written, single != 0);
        checkState();
        return written;
    }

    // Checks the records written into buffer and takes them out of the model.
    void takeOutput(GuardedBuffer& buffer, uint64_t written, bool single) {
        const uint8_t* const out = buffer.data();
        // Before the end of stream at most queuedFrames - lowWatermark records may leave.
        const uint64_t allowanceStart = stats_.queuedFrames > low_ ? stats_.queuedFrames - low_ : 0;
        // The model knows the queue record for record: retrieval must take exactly the longest
        // fitting run of front records that the allowance permits.
        std::vector<uint64_t> expectedIds;
        {
            uint64_t allowance = allowanceStart;
            uint64_t taken = 0;
            std::vector<uint64_t> order(held_.begin(), held_.end());
            for (const auto& entry : queue_) order.push_back(std::get<2>(entry));
            for (const uint64_t id : order) {
                if (allowance == 0 && !endOfStream_) break;
                const uint64_t recordSize = records_.at(id).size;
                if (recordSize > buffer.size() - taken) break;
                expectedIds.push_back(id);
                taken += recordSize;
                if (single) break;
                if (!endOfStream_) --allowance;
            }
        }

        std::vector<uint64_t> ids;
        uint64_t at = 0;
        while (at < written) {
            FUZZ_CHECK(written - at >= WEXLOR_RECORD_HEADER_SIZE,
                       "an output record has a whole header");
            const uint8_t* const p = out + at;
            const WexlorRecordHeader h = WexlorRecord_ReadHeader(p);
            const uint64_t span = WexlorRecord_Span(&h);
            FUZZ_CHECK(span <= written - at, "an output record lies within bytesWritten");
            const uint64_t id = wexlor::loadLittleEndian64(p + kTagOffset);
            const auto found = records_.find(id);
            FUZZ_CHECK(found != records_.end(), "an output record is one that was inserted");
            Record& r = found->second;
            FUZZ_CHECK(r.accepted && r.stream == stream_,
                       "an output record was accepted in this stream");
            FUZZ_CHECK(!r.output, "no record comes out twice");
            FUZZ_CHECK(!endOfStreamOut_, "nothing comes out after the end-of-stream record");
            FUZZ_CHECK(span == r.size, "an output record spans what its input record spanned");
            checkRecordBytes(buffer, at, p, r);
            takeInOrder(id, r);
            r.output = true;
            ids.push_back(id);
            at += span;
        }
        FUZZ_CHECK(at == written, "bytesWritten is the sum of the spans written");

        FUZZ_CHECK(ids == expectedIds, "retrieval takes the fitting run of front records");
        // A group begun stays whole: its rest keeps the front.
        if (takenContinued_ && held_.empty()) {
            bool more = true;
            while (more && !queue_.empty()) {
                const uint64_t next = std::get<2>(*queue_.begin());
                queue_.erase(queue_.begin());
                held_.push_back(next);
                more = continued_.count(next) != 0;
            }
            takenContinued_ = false;
        }
        if (single) FUZZ_CHECK(ids.size() <= 1, "singleRecord takes at most one record");
        if (!endOfStream_) {
            FUZZ_CHECK(ids.size() <= allowanceStart,
                       "lowWatermark records stay queued before the end of stream");
        }
    }

    void checkRecordBytes(const GuardedBuffer& buffer, uint64_t at, const uint8_t* p,
                          const Record& r) {
        uint32_t expectedFlags =
            r.recordFlags | (r.prediction.fate == Fate::kCollated && r.prediction.offset != 0
                                 ? uint32_t{WEXLOR_CONTINUATION_FLAG}
                                 : 0u);
        if (keep_ && !r.endOfStream) {
            expectedFlags = (r.recordFlags & ~kOwnedFlags) | r.verdict |
                            (r.continuation ? uint32_t{WEXLOR_CONTINUATION_FLAG} : 0u);
        }
        FUZZ_CHECK(std::memcmp(p, r.bytes.data(), 40) == 0 &&
                       std::memcmp(p + 44, r.bytes.data() + 44, 4) == 0,
                   "the header comes out as it went in");
        const WexlorRecordHeader h = WexlorRecord_ReadHeader(p);
        FUZZ_CHECK(h.recordFlags == expectedFlags,
                   "recordFlags gain WEXLOR_CONTINUATION_FLAG exactly at a non-zero offset, and "
                   "with the option the verdict");
        const uint64_t room = r.size - WEXLOR_RECORD_HEADER_SIZE;
        uint64_t written = 0;
        if (r.endOfStream) {
            written = room < 8 ? room : 8;
            for (uint64_t i = 0; i < written; ++i)
                FUZZ_CHECK(p[WEXLOR_RECORD_HEADER_SIZE + i] == 0, "end-of-stream padding is zero");
        } else {
            written = r.dataLength;
            FUZZ_CHECK(std::memcmp(p + WEXLOR_RECORD_HEADER_SIZE,
                                   r.bytes.data() + WEXLOR_RECORD_HEADER_SIZE, written) == 0,
                       "the frame bytes come out as they went in");
        }
        FUZZ_CHECK(buffer.untouchedRange(at + WEXLOR_RECORD_HEADER_SIZE + written, at + r.size),
                   "the span behind a record's frame is skipped, not written");
    }

    // Checks that record id is the one at the front of the model's queue, and takes it out.
    void takeInOrder(uint64_t id, Record& r) {
        if (!held_.empty()) {
            FUZZ_CHECK(held_.front() == id, "the rest of a group begun comes out first");
            held_.pop_front();
        } else {
            FUZZ_CHECK(!queue_.empty() && std::get<2>(*queue_.begin()) == id,
                       "records come out in key order, equal keys in the order placed");
            queue_.erase(queue_.begin());
        }
        takenContinued_ = continued_.erase(id) != 0;
        if (r.endOfStream) endOfStreamOut_ = true;
    }

    // ---- statistics, flush, corruption ----

    void statisticsOp(uint8_t variantByte) {
        if (variantByte < script::kVariantBase) {
            if (handle_ != nullptr) checkState();
            return;
        }
        WexlorStatistics s;
        std::memset(&s, kUntouched8, sizeof s);
        const bool nullHandle =
            (variantByte - script::kVariantBase) % script::kStatisticsVariantCount ==
            script::kStatisticsNullHandle;
        const WexlorStatus status =
            nullHandle ? Wexlor_GetStatistics(nullptr, &s) : Wexlor_GetStatistics(handle_, nullptr);
        FUZZ_CHECK(status == WEXLOR_INVALID_ARGUMENT, "statistics with a null pointer");
        FUZZ_CHECK(s.receivedFrames == kUntouched64, "statistics are written only on success");
    }

    void flushOp(uint8_t variantByte) {
        if (variantByte >= script::kVariantBase) {
            FUZZ_CHECK(Wexlor_FlushBuffers(nullptr) == WEXLOR_OK, "flush of a null handle");
            return;
        }
        if (handle_ == nullptr) return;
        FUZZ_CHECK(Wexlor_FlushBuffers(handle_) == WEXLOR_OK, "Wexlor_FlushBuffers status");
        startStream();
        checkState();
    }

    void corruptOp(FuzzInput& in) {
        const uint8_t mask = in.u8();
        const bool destroyIt = (in.u8() & 1) != 0;
        if (handle_ == nullptr) return;
        uint64_t magic = 0;
        std::memcpy(&magic, static_cast<void*>(handle_), sizeof magic);
        const uint64_t wrong = magic ^ (uint64_t{mask | 1u} << (8 * (mask % 8)));
        std::memcpy(static_cast<void*>(handle_), &wrong, sizeof wrong);

        const Bytes record = builders::frameRecordOf(
            1, builders::encapsulate(builders::kEtherTypeArpValue, builders::patternBytes(28)));
        uint8_t ended = kUntouched8;
        uint64_t consumed = kUntouched64;
        FUZZ_CHECK(Wexlor_InsertFrames(handle_, record.data(), record.size(), &ended, &consumed) ==
                       WEXLOR_CORRUPTED_HANDLE,
                   "insert into a corrupted handle");
        FUZZ_CHECK(ended == 0 && consumed == 0, "insert zeroes its out-parameters first");
        GuardedBuffer buffer(256);
        uint64_t written = kUntouched64;
        FUZZ_CHECK(
            Wexlor_GetFrames(handle_, buffer.data(), 256, 0, &written) == WEXLOR_CORRUPTED_HANDLE,
            "retrieval from a corrupted handle");
        FUZZ_CHECK(
            written == kUntouched64 && buffer.untouchedRange(0, 256) && buffer.guardsIntact(),
            "a corrupted handle writes nothing");
        WexlorStatistics s;
        std::memset(&s, kUntouched8, sizeof s);
        FUZZ_CHECK(Wexlor_GetStatistics(handle_, &s) == WEXLOR_CORRUPTED_HANDLE,
                   "statistics of a corrupted handle");
        FUZZ_CHECK(s.queuedBytes == kUntouched64, "statistics untouched");
        FUZZ_CHECK(Wexlor_FlushBuffers(handle_) == WEXLOR_CORRUPTED_HANDLE,
                   "flush of a corrupted handle");
        if (destroyIt) {
            FUZZ_CHECK(Wexlor_DestroyHandle(&handle_) == WEXLOR_CORRUPTED_HANDLE,
                       "destroy of a corrupted handle");
            FUZZ_CHECK(handle_ == nullptr,
                       "destroy releases a corrupted handle and nulls the variable");
            forgetHandle();
            return;
        }
        std::memcpy(static_cast<void*>(handle_), &magic, sizeof magic);
        checkState();
    }

    // ---- the state after every call ----

    void checkState() {
        WexlorStatistics s{};
        FUZZ_CHECK(Wexlor_GetStatistics(handle_, &s) == WEXLOR_OK, "Wexlor_GetStatistics status");
        FUZZ_CHECK(s.receivedFrames == received_, "receivedFrames counts the records examined");
        FUZZ_CHECK(s.collatedFrames == collatedFrames_,
                   "collatedFrames counts the records collated");
        FUZZ_CHECK(s.collatedBytes == collatedBytes_, "collatedBytes counts the bytes collated");

        // The collation tables hold exactly the model's open groups.
        const auto* context = reinterpret_cast<const PreprocessingContext*>(handle_);
        const wexlor::Stream& stream = context->stream;
        std::size_t entries = 0;
        auto compare = [&](const auto& table) {
            table.forEach([&](const auto& slot) {
                ++entries;
                const wexlor::CollationEntry& entry = slot.entry;
                FUZZ_CHECK(!entry.pieces.empty(), "no empty entry stays in a table");
                FUZZ_CHECK(!entry.isComplete(), "a complete group does not stay in its table");
                const uint64_t first = wexlor::loadLittleEndian64(
                    stream.arena().at(entry.pieces.begin()->record) + kTagOffset);
                const auto group = groups_.find(records_.at(first).prediction.key);
                FUZZ_CHECK(group != groups_.end(), "an entry is an open group of the model");
                const ModelGroup& g = group->second;
                FUZZ_CHECK(entry.pieces.size() == g.pieces.size(),
                           "an entry holds its group's pieces");
                for (const wexlor::Piece& piece : entry.pieces) {
                    const uint64_t id =
                        wexlor::loadLittleEndian64(stream.arena().at(piece.record) + kTagOffset);
                    const auto at = g.pieces.find(piece.offset);
                    FUZZ_CHECK(at != g.pieces.end() && at->second == id,
                               "a piece is the model's, under its offset");
                    FUZZ_CHECK(records_.at(id).prediction.payloadLength == piece.payloadLength,
                               "a piece counts its payload, fill excluded");
                }
                FUZZ_CHECK(entry.coverage.expected == g.expected,
                           "an entry's end is its last piece's");
            });
        };
        std::visit(
            [&](const auto& collator) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(collator)>,
                                              wexlor::NoCollation>) {
                    compare(collator.table());
                }
            },
            stream.collator());
        FUZZ_CHECK(entries == groups_.size(), "every open group of the model is in a table");

        uint64_t queuedBytes = 0;
        for (const auto& entry : queue_) queuedBytes += records_.at(std::get<2>(entry)).size;
        for (const uint64_t id : held_) queuedBytes += records_.at(id).size;
        FUZZ_CHECK(s.queuedFrames == queued() && s.queuedBytes == queuedBytes,
                   "the queue holds the passed records and the completed groups not yet retrieved");
        if (mode_ == WEXLOR_MODE_TIME_ORDER || mode_ == WEXLOR_MODE_TIME_ORDER_COMPAT) {
            FUZZ_CHECK(s.collatedFrames == 0, "modes 2 and 4 collate nothing");
        }
        if (endOfStreamOut_)
            FUZZ_CHECK(s.queuedFrames == 0, "the end-of-stream record comes out last");

        uint64_t available = 0;
        if (endOfStream_) {
            available = s.queuedFrames;
        } else {
            const auto surplus = static_cast<int64_t>(s.queuedFrames - low_);
            available = surplus > 0 ? static_cast<uint64_t>(surplus) : 0;
        }
        FUZZ_CHECK(s.availableFrames == available, "availableFrames");
        stats_ = s;
    }

    WexlorHandle* handle_ = nullptr;
    uint32_t mode_ = 0;  // the base mode, 1 to 4
    bool keep_ = false;  // created with WEXLOR_KEEP_EVERY_FRAME
    bool ipv6_ = false;  // created with WEXLOR_COLLATE_IPV6
    uint64_t low_ = 0;
    uint64_t high_ = 0;
    uint64_t received_ = 0;

    std::map<uint64_t, Record> records_;
    uint64_t nextId_ = 0x5745584C00000000ULL;
    uint64_t stream_ = 0;
    // Passed records queued and not yet retrieved, by (key, arrival sequence, id).
    std::set<std::tuple<uint64_t, uint64_t, uint64_t>> queue_;
    std::deque<uint64_t> held_;     // the rest of a group begun, ahead of queue_
    std::set<uint64_t> continued_;  // queued pieces of a group behind which another follows
    bool takenContinued_ = false;   // the record taken last is continued by the next
    uint64_t nextSequence_ = 0;
    std::map<GroupKey, ModelGroup> groups_;  // open groups
    uint64_t offered_ = 0;                   // records offered to the collation step
    uint64_t collatedFrames_ = 0;
    uint64_t collatedBytes_ = 0;
    bool endOfStream_ = false;
    bool endOfStreamOut_ = false;
    WexlorStatistics stats_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    Session session;
    session.run(in);
    return 0;
}

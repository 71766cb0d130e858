/*
 * Buffers captured records and hands them back in timestamp order, regrouping split datagrams or
 * messages on the way. insert cuts the input into records and, depending on the mode, lets a
 * collate method take each one into a group or pass it on to the queue. A group whose byte count
 * is complete is emitted into that same queue, from which get copies records out. The
 * end-of-stream flag links the two calls: insert sets it, get then drains without a reserve, and
 * the next insert starts afresh.
 */
#include "plain_pipeline.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "builders/bytes.h"

namespace wexlor::bench {
namespace {

using builders::getBe16;
using builders::getBe32;
using builders::getLe32;
using builders::getLe64;

// The IPv4 packet of a record's frame (untagged Ethernet only), or nothing.
struct Ipv4Packet {
    const uint8_t* ip = nullptr;
    uint64_t length = 0;  // bytes from the IPv4 header to the end of the frame, FCS excluded
    uint32_t headerLength = 0;
};

// A null ip tells the caller that the frame is not usable IPv4. A 70-byte frame with FCS gives
// length 70 - 14 - 4 = 52, of which a 20-byte header leaves 32 bytes of payload.
Ipv4Packet ipv4Of(const std::vector<uint8_t>& record) {
    Ipv4Packet packet;
    const uint32_t dataLength = getLe32(record.data() + offsetof(WexlorRecordHeader, dataLength));
    const bool fcs = getLe32(record.data() + offsetof(WexlorRecordHeader, frameKind)) !=
                     WEXLOR_FRAME_KIND_WITHOUT_FCS;
    const uint8_t* frame = record.data() + WEXLOR_RECORD_HEADER_SIZE;
    if (dataLength < 14 + 20 + (fcs ? 4u : 0u) || getBe16(frame + 12) != 0x0800) return packet;
    const uint64_t length = dataLength - 14 - (fcs ? 4 : 0);
    const uint32_t headerLength = (frame[14] & 0x0F) * 4u;
    if (headerLength < 20 || headerLength > length) return packet;
    packet.ip = frame + 14;
    packet.length = length;
    packet.headerLength = headerLength;
    return packet;
}

struct SomeIpMessage {
    uint16_t serviceId = 0, methodId = 0, clientId = 0, sessionId = 0;
    uint32_t length = 0;
    uint8_t messageType = 0;
    uint32_t tpOffset = 0;
    uint8_t tpFlags = 0;
    std::vector<uint8_t> payload;
};

// All messages of a UDP payload, or false when one is malformed.
bool parseSomeIp(const uint8_t* p, uint64_t size, std::vector<SomeIpMessage>& messages) {
    uint64_t at = 0;
    // Each accepted message ends within size, so the unsigned subtraction can't wrap. A tail
    // shorter than one 16-byte header is ignored.
    while (size - at >= 16) {
        const uint8_t* m = p + at;
        SomeIpMessage message;
        message.serviceId = getBe16(m);
        message.methodId = getBe16(m + 2);
        message.length = getBe32(m + 4);
        message.clientId = getBe16(m + 8);
        message.sessionId = getBe16(m + 10);
        message.messageType = m[14];
        if (m[12] != 1 || (m[13] != 1 && m[13] != 2)) return false;
        // The length field counts from byte 8 of the header. A segment with 16 payload bytes has
        // length 28 and ends 36 bytes after its start; its payload begins at 20. The sum is 64-bit
        // so that a huge length can't wrap past the check below.
        const uint64_t end = at + 8 + uint64_t{message.length};
        const bool segment = (message.messageType & 0x20) != 0;
        if (end > size || message.length < (segment ? 12u : 8u)) return false;
        const uint64_t payloadStart = at + (segment ? 20 : 16);
        if (segment) {
            const uint32_t word = getBe32(m + 16);
            message.tpOffset = word >> 4;
            message.tpFlags = static_cast<uint8_t>(word & 0x0F);
        }
        message.payload.assign(p + payloadStart, p + end);
        messages.push_back(std::move(message));
        at = end;
    }
    return true;
}

}  // namespace

uint64_t PlainPipeline::Record::timestamp() const {
    return getLe64(bytes.data() + offsetof(WexlorRecordHeader, timestamp));
}

WexlorStatus PlainPipeline::insert(const uint8_t* buffer, uint64_t size, uint8_t* endOfStream,
                                   uint64_t* consumed) {
    *endOfStream = 0;
    *consumed = 0;
    // The reset waits until this call so that get can still drain the finished stream. Groups left
    // incomplete are dropped here.
    if (endOfStream_) {
        queue_.clear();
        fragments_.clear();
        segments_.clear();
        endOfStream_ = false;
    }
    WexlorStatus status = WEXLOR_OK;
    uint64_t at = 0;
    while (size - at >= WEXLOR_RECORD_HEADER_SIZE) {
        const uint64_t recordSize =
            uint64_t{getLe32(buffer + at + offsetof(WexlorRecordHeader, recordLength))} +
            WEXLOR_RECORD_LENGTH_OFFSET;
        if (recordSize > size - at) return WEXLOR_INVALID_RECORD;
        // Tested before the record is copied or collated, so a full queue leaves it untouched for
        // a later call.
        if (queue_.size() >= highWatermark_) return WEXLOR_QUEUE_FULL;
        auto record = std::make_unique<Record>();
        record->bytes.assign(buffer + at, buffer + at + recordSize);
        at += recordSize;
        if (getLe32(record->bytes.data() + offsetof(WexlorRecordHeader, recordType)) ==
            WEXLOR_END_OF_STREAM_TYPE) {
            // The largest possible key keeps this record behind every other one in the queue.
            queue_.emplace_hint(queue_.end(), UINT64_MAX, std::move(record));
            endOfStream_ = true;
            *endOfStream = 1;
            *consumed = at;
            break;
        }
        Outcome outcome = Outcome::kPassed;
        if (mode_ == WEXLOR_MODE_IPV4_FRAGMENTS) outcome = collateFragment(record);
        if (mode_ == WEXLOR_MODE_SOMEIP_TP) outcome = collateSegment(record);
        if (outcome == Outcome::kRefused) {
            status = WEXLOR_INVALID_RECORD;
            continue;
        }
        if (outcome == Outcome::kPassed) {
            const uint64_t key = record->timestamp();
            // Rising timestamps append cheaply at the hint; a late record is placed by its key,
            // behind those with an equal one.
            queue_.emplace_hint(queue_.end(), key, std::move(record));
        }
        *consumed = at;
    }
    return status;
}

PlainPipeline::Outcome PlainPipeline::collateFragment(RecordPtr& record) {
    const Ipv4Packet packet = ipv4Of(record->bytes);
    if (packet.ip == nullptr || packet.ip[9] != 17) return Outcome::kPassed;
    const uint16_t flags = getBe16(packet.ip + 6);
    const bool moreFragments = (flags & 0x2000) != 0;
    // The 13-bit field counts units of 8 bytes: 185 stands for offset 1480.
    const uint32_t offset = (flags & 0x1FFFu) * 8;
    if ((!moreFragments && offset == 0) || (flags & 0x4000) != 0) return Outcome::kPassed;

    const std::pair<uint16_t, uint32_t> key{getBe16(packet.ip + 4), getBe32(packet.ip + 16)};
    Group& group = fragments_[key];
    group.instance = key.first;
    const uint64_t length = packet.length - packet.headerLength;
    if (addPiece(group, offset, length, !moreFragments, record)) fragments_.erase(key);
    return Outcome::kTaken;
}

PlainPipeline::Outcome PlainPipeline::collateSegment(RecordPtr& record) {
    const Ipv4Packet packet = ipv4Of(record->bytes);
    if (packet.ip == nullptr || packet.ip[9] != 17 || packet.length < packet.headerLength + 8) {
        return Outcome::kPassed;
    }
    const uint8_t* udp = packet.ip + packet.headerLength;
    const uint64_t udpLength = getBe16(udp + 4);
    if (udpLength <= 8) return Outcome::kRefused;
    const uint64_t present = packet.length - packet.headerLength - 8;
    std::vector<SomeIpMessage> messages;
    // The smaller size leaves out Ethernet padding behind the datagram and stops at the frame's
    // end if the UDP length claims more.
    if (!parseSomeIp(udp + 8, std::min(udpLength - 8, present), messages)) return Outcome::kPassed;
    if (messages.empty()) return Outcome::kRefused;
    const SomeIpMessage& m = messages.front();
    if ((m.messageType & 0x20) == 0) return Outcome::kPassed;

    const uint64_t messageKey =
        (uint64_t{m.serviceId} << 48) | (uint64_t{m.methodId} << 32) | m.clientId;
    const std::pair<uint64_t, uint32_t> key{messageKey, getBe32(packet.ip + 16)};
    auto [position, created] = segments_.try_emplace(key);
    Group& group = position->second;
    // A new session under the same key discards the pieces of the unfinished one, so two messages
    // never mix.
    if (created || group.instance != m.sessionId) {
        group.pieces.clear();
        group.received = group.expected = 0;
        group.instance = m.sessionId;
    }
    const uint32_t offset = m.tpOffset * 16;
    // Can't go below zero, since parseSomeIp rejects a segment whose length is under 12.
    const uint32_t length = m.length - 12;
    if (addPiece(group, offset, length, (m.tpFlags & 1) == 0, record)) segments_.erase(position);
    return Outcome::kTaken;
}

bool PlainPipeline::addPiece(Group& group, uint32_t offset, uint64_t length, bool last,
                             RecordPtr& record) {
    group.received += length;
    // Until the last piece arrives, expected stays 0 and pieces merely accumulate. With three
    // pieces of 1480 bytes the last sets 2960 + 1480 = 4440, reached in whichever order they come.
    if (last) group.expected = offset + length;
    if (offset != 0) {
        record->bytes[offsetof(WexlorRecordHeader, recordFlags)] |= WEXLOR_CONTINUATION_FLAG;
    }
    group.pieces[offset] = std::move(record);
    if (group.received != group.expected) return false;
    emit(group);
    return true;
}

void PlainPipeline::emit(Group& group) {
    // All pieces share the timestamp of the lowest offset. Equal keys keep insertion order, so
    // they leave the queue in offset order.
    const uint64_t key = group.pieces.begin()->second->timestamp();
    for (const auto& [offset, piece] : group.pieces) {
        queue_.emplace(key, std::make_unique<Record>(*piece));  // behind equal keys
    }
}

WexlorStatus PlainPipeline::get(uint8_t* buffer, uint64_t size, uint64_t* written) {
    if (queue_.size() < lowWatermark_ && !endOfStream_) return WEXLOR_BELOW_LOW_WATERMARK;
    // With 1,005 records queued and a low watermark of 1,000, five may leave. At end of stream the
    // difference may be negative, but the loop then ignores it.
    int64_t allowance = static_cast<int64_t>(queue_.size() - lowWatermark_);
    uint64_t taken = 0;
    while (!queue_.empty() && (allowance > 0 || endOfStream_)) {
        const std::vector<uint8_t>& bytes = queue_.begin()->second->bytes;
        // A record that doesn't fit stays queued whole for the next call.
        if (bytes.size() > size - taken) break;
        std::memcpy(buffer + taken, bytes.data(), bytes.size());
        taken += bytes.size();
        // Erased only after the copy, because bytes refers into this entry.
        queue_.erase(queue_.begin());
        --allowance;
    }
    *written = taken;
    return WEXLOR_OK;
}

}  // namespace wexlor::bench

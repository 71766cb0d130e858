#include "support/record_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace wexlor::test {
namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint64_t get64(const uint8_t* p) { return uint64_t{get32(p)} | (uint64_t{get32(p + 4)} << 32); }

}  // namespace

Bytes makeRecord(const RecordSpec& fields) {
    const uint32_t dataLength = fields.dataLength.value_or(static_cast<uint32_t>(fields.frame.size()));
    const uint32_t recordLength = fields.recordLength.value_or(
        static_cast<uint32_t>(40 + fields.frame.size() + fields.trailingBytes));
    Bytes record(kRecordHeaderSize + fields.frame.size() + fields.trailingBytes, 0xEE);
    uint8_t* p = record.data();
    put32(p + 0, fields.reserved0);
    put32(p + 4, recordLength);
    put32(p + 8, fields.recordType);
    put32(p + 12, fields.reserved12);
    put64(p + 16, fields.timestamp);
    put64(p + 24, fields.reserved24);
    put32(p + 32, fields.frameKind);
    put32(p + 36, dataLength);
    put32(p + 40, fields.recordFlags);
    put32(p + 44, fields.reserved44);
    if (!fields.frame.empty()) std::memcpy(p + kRecordHeaderSize, fields.frame.data(), fields.frame.size());
    return record;
}

Bytes frameRecord(uint64_t timestamp, uint32_t frameBytes, uint8_t tag) {
    Bytes payload(frameBytes > 14 ? frameBytes - 14 : 0, 0);
    if (!payload.empty()) payload[0] = tag;
    Bytes frame = ethernetFrame(0x88B5, payload);
    frame.resize(frameBytes);
    RecordSpec fields;
    fields.timestamp = timestamp;
    fields.frame = frame;
    return makeRecord(fields);
}

Bytes endOfStreamRecord(uint64_t timestamp, uint32_t recordLength) {
    RecordSpec fields;
    fields.timestamp = timestamp;
    fields.recordType = kEndOfStreamType;
    fields.recordLength = recordLength;
    fields.trailingBytes = recordLength > 40 ? recordLength - 40 : 0;
    return makeRecord(fields);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) append(out, part);
    return out;
}

void append(Bytes& to, const Bytes& part) { to.insert(to.end(), part.begin(), part.end()); }

void appendBe16(Bytes& to, uint16_t value) {
    to.push_back(static_cast<uint8_t>(value >> 8));
    to.push_back(static_cast<uint8_t>(value));
}

void appendBe32(Bytes& to, uint32_t value) {
    appendBe16(to, static_cast<uint16_t>(value >> 16));
    appendBe16(to, static_cast<uint16_t>(value));
}

Bytes ethernetFrame(uint16_t etherType, const Bytes& payload, std::optional<uint16_t> vlan) {
    Bytes frame = {0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0x02};
    if (vlan) {
        frame.push_back(0x81);
        frame.push_back(0x00);
        frame.push_back(static_cast<uint8_t>(*vlan >> 8));
        frame.push_back(static_cast<uint8_t>(*vlan));
    }
    frame.push_back(static_cast<uint8_t>(etherType >> 8));
    frame.push_back(static_cast<uint8_t>(etherType));
    append(frame, payload);
    return frame;
}

std::vector<OutputRecord> parseRecords(const uint8_t* data, uint64_t size) {
    std::vector<OutputRecord> records;
    uint64_t at = 0;
    while (at < size) {
        EXPECT_GE(size - at, uint64_t{kRecordHeaderSize}) << "a record header is cut off at " << at;
        if (size - at < kRecordHeaderSize) break;
        OutputRecord r;
        const uint8_t* p = data + at;
        r.header.reserved0 = get32(p);
        r.header.recordLength = get32(p + 4);
        r.header.recordType = get32(p + 8);
        r.header.reserved12 = get32(p + 12);
        r.header.timestamp = get64(p + 16);
        r.header.reserved24 = get64(p + 24);
        r.header.frameKind = get32(p + 32);
        r.header.dataLength = get32(p + 36);
        r.header.recordFlags = get32(p + 40);
        r.header.reserved44 = get32(p + 44);
        r.span = uint64_t{r.header.recordLength} + 8;
        EXPECT_LE(r.span, size - at) << "a record runs past the bytes written at " << at;
        if (r.span > size - at) break;
        if (r.header.recordType != kEndOfStreamType) {
            const uint64_t room = r.span >= 48 ? r.span - 48 : 0;
            const uint64_t n = r.header.dataLength < room ? r.header.dataLength : room;
            r.frame.assign(p + 48, p + 48 + n);
        }
        records.push_back(r);
        at += r.span;
    }
    return records;
}

}  // namespace wexlor::test

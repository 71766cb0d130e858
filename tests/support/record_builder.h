// Building input records and Ethernet frames for tests, and reading output records back.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "wexlor/wexlor.h"

namespace wexlor::test {

using Bytes = std::vector<uint8_t>;

// One input record. recordLength and dataLength follow from the frame and trailing bytes unless
// overridden, so that tests can also build records whose lengths lie.
struct RecordSpec {
    uint64_t timestamp = 0;
    Bytes frame;
    uint32_t recordType = 1;
    uint32_t frameKind = kFrameKindWithoutFcs;
    uint32_t recordFlags = 0;
    uint32_t trailingBytes = 0;
    std::optional<uint32_t> recordLength;
    std::optional<uint32_t> dataLength;
    uint32_t reserved0 = 0, reserved12 = 0, reserved44 = 0;
    uint64_t reserved24 = 0;
};

Bytes makeRecord(const RecordSpec& fields);
// A frame record with a frame of frameBytes bytes whose payload starts with `tag` (for telling
// records apart in tests).
Bytes frameRecord(uint64_t timestamp, uint32_t frameBytes = 60, uint8_t tag = 0);
// A frame record that spans exactly `span` bytes (at least 48).
inline Bytes recordOfSpan(uint64_t timestamp, uint32_t span, uint8_t tag = 0) {
    return frameRecord(timestamp, span - 48, tag);
}
Bytes endOfStreamRecord(uint64_t timestamp = 0, uint32_t recordLength = 48);
Bytes concat(std::initializer_list<Bytes> parts);
void append(Bytes& to, const Bytes& part);
// Appends a big-endian (network order) field, as protocol headers inside frames hold them.
void appendBe16(Bytes& to, uint16_t value);
void appendBe32(Bytes& to, uint32_t value);

// An Ethernet frame: destination 02:00:00:00:00:01, source 02:00:00:00:00:02, the EtherType
// (behind one 802.1Q tag with VLAN id `vlan` when given) and the payload.
Bytes ethernetFrame(uint16_t etherType, const Bytes& payload, std::optional<uint16_t> vlan = {});

// One record as it came out of Wexlor_GetFrames.
struct OutputRecord {
    WexlorRecordHeader header{};
    Bytes frame;        // dataLength bytes behind the header, as far as the span holds them
    uint64_t span = 0;  // recordLength + 8
};

// Splits bytes written by Wexlor_GetFrames into records; fails the test on a malformed run.
std::vector<OutputRecord> parseRecords(const uint8_t* data, uint64_t size);

}  // namespace wexlor::test

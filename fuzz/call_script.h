// The encoding of a sequence of C-interface calls in a fuzz input, shared by the C-interface
// harness, which decodes it, and the seed generator, which writes well-formed sequences.
//
//   script   := create op*
//   create   := mode low high                  (see decodeMode, decodeLow, decodeHigh)
//   op       := opcode arguments               (opcode taken modulo kOpCount)
//   insert   := u16 dataLength, u8 cutCount (mod 4), cutCount x u16 cut, u8 variant, data
//               data is inserted in consecutive pieces: the cuts give the first pieces' sizes,
//               the last piece is what remains
//   get      := size, u8 singleRecord, u8 variant
//   stats    := u8 variant
//   flush    := u8 variant
//   recreate := u8 variant, create             (destroys the handle, then creates a new one)
//   corrupt  := u8 mask, u8 destroy            (overwrites the magic word, calls every export)
//   getAll   := u8 singleRecord                (retrieves until nothing more comes)
//   endOfStream := u8 timestamp, u8 length     (inserts one end-of-stream record)
//   sized    := u8 size, u16 fine, u16 timestamp, u8 flags, u8 prefixLength, prefix
//               inserts one frame record whose frame length size and fine choose (see
//               decodeSizedFrameLength: any length up to 72,000 bytes, so that records larger
//               than the arena's chunks come from short inputs); the frame starts with the prefix
//               bytes and goes on with a pattern; flags bit 0 sets the IPv4 total length of an
//               untagged IPv4 frame to what the frame holds
//
// A variant byte below kVariantBase makes an ordinary call; from kVariantBase on it selects a
// call with a null pointer or a zero size, so that those stay rare but reachable.
// Multi-byte values are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "wexlor/wexlor.h"

namespace wexlor::fuzz::script {

enum Opcode : uint8_t {
    kInsert = 0,
    kGet = 1,
    kStatistics = 2,
    kFlush = 3,
    kRecreate = 4,
    kCorrupt = 5,
    kGetAll = 6,
    kEndOfStream = 7,
    kSizedRecord = 8,
    kOpCount = 9,
};

inline constexpr uint8_t kVariantBase = 0xF0;
inline constexpr uint8_t kRawSelector = 0xF0;  // in create and size selectors: a raw value follows

enum InsertVariant : uint8_t {
    kInsertNullEndOfStream = 0,
    kInsertNullBytesConsumed,
    kInsertNullBuffer,
    kInsertZeroSize,
    kInsertNullHandle,
    kInsertVariantCount
};
enum GetVariant : uint8_t {
    kGetNullBuffer = 0,
    kGetNullBytesWritten,
    kGetZeroSize,
    kGetNullHandle,
    kGetVariantCount
};
enum StatisticsVariant : uint8_t {
    kStatisticsNullOut = 0,
    kStatisticsNullHandle,
    kStatisticsVariantCount
};
enum RecreateVariant : uint8_t {
    kDestroyNullRef = 0,
    kDestroyRefToNull,
    kCreateNullOut,
    kRecreateVariantCount
};

// Watermarks worth reaching from a single selector byte: the boundaries of 32 and 64 bits and
// of the signed 64-bit range, where the allowance of retrieval is computed.
inline constexpr uint64_t kWatermarkTable[16] = {0,
                                                 1,
                                                 2,
                                                 3,
                                                 64,
                                                 1000,
                                                 0xFFFFFFFFULL,
                                                 0x100000000ULL,
                                                 0x7FFFFFFFFFFFFFFEULL,
                                                 0x7FFFFFFFFFFFFFFFULL,
                                                 0x8000000000000000ULL,
                                                 0x8000000000000001ULL,
                                                 0xFFFFFFFFFFFFFFFDULL,
                                                 0xFFFFFFFFFFFFFFFEULL,
                                                 0xFFFFFFFFFFFFFFFFULL,
                                                 5};

// The selectors from kIpv6Selector, kKeepSelector and kKeepIpv6Selector on give a valid mode
// with WEXLOR_COLLATE_IPV6, WEXLOR_KEEP_EVERY_FRAME, or both.
inline constexpr uint8_t kIpv6Selector = 0x40;
inline constexpr uint8_t kKeepSelector = 0x78;
inline constexpr uint8_t kKeepIpv6Selector = 0xB4;

inline uint32_t decodeMode(uint8_t selector) {
    // Mostly a valid mode, with each combination of the creation options; the top selectors
    // give modes 0 to 7 with and without the every-frame option (invalid ones among them), mode
    // 0 with the IPv6 option, and mode 3 with a bit that is no option.
    const uint32_t mode = uint32_t{selector} % 4 + 1;
    if (selector < kIpv6Selector) return mode;
    if (selector < kKeepSelector) return mode | WEXLOR_COLLATE_IPV6;
    if (selector < kKeepIpv6Selector) return mode | WEXLOR_KEEP_EVERY_FRAME;
    if (selector < kRawSelector) return mode | WEXLOR_KEEP_EVERY_FRAME | WEXLOR_COLLATE_IPV6;
    const uint32_t raw = uint32_t{selector} - kRawSelector;
    if (raw == 15) return 3 | 0x400;
    if (raw == 14) return WEXLOR_COLLATE_IPV6;
    return (raw & 7) | ((raw & 8) != 0 ? uint32_t{WEXLOR_KEEP_EVERY_FRAME} : 0);
}

// Buffer sizes of Wexlor_GetFrames: exact small sizes (around one header and one end-of-stream
// record), then coarser steps up to 48 KiB; a raw selector and those above it are followed by a
// u16, which the selector's distance from the raw one raises by 64 KiB each (up to about 1 MiB,
// room for the largest records).
inline uint64_t decodeGetSize(uint8_t selector, uint16_t raw) {
    if (selector < 0x80) return selector;
    if (selector < 0xC0) return uint64_t{selector - 0x7Fu} * 64;
    if (selector < kRawSelector) return uint64_t{selector - 0xBFu} * 1024;
    return (uint64_t{selector} - kRawSelector) << 16 | raw;
}

struct CreateArguments {
    uint32_t mode = 0;
    uint64_t lowWatermark = 0;
    uint64_t highWatermark = 0;
};

// Watermarks: mostly a small lowWatermark and a highWatermark a little above it (so that most
// inputs get a handle), sometimes a value of kWatermarkTable or a raw 64-bit value.
inline CreateArguments decodeCreate(FuzzInput& in) {
    CreateArguments a;
    a.mode = decodeMode(in.u8());
    const uint8_t low = in.u8();
    if (low < 0xE0) {
        a.lowWatermark = low % 8;
    } else if (low < kRawSelector) {
        a.lowWatermark = kWatermarkTable[low - 0xE0];
    } else {
        a.lowWatermark = in.u64();
    }
    const uint8_t high = in.u8();
    if (high < 0xE0) {
        a.highWatermark = a.lowWatermark + high % 16;  // may wrap: that is a test too
    } else if (high < kRawSelector) {
        a.highWatermark = kWatermarkTable[high - 0xE0];
    } else {
        a.highWatermark = in.u64();
    }
    return a;
}

// The end-of-stream record of the endOfStream op: its timestamp spreads the selector over all
// 64 bits (0xFF gives the largest key); its recordLength is 48, or 40 to 55 from a raw selector.
inline uint64_t decodeEndOfStreamTimestamp(uint8_t selector) {
    return uint64_t{selector} * 0x0101010101010101ULL;
}
inline uint32_t decodeEndOfStreamLength(uint8_t selector) {
    return selector < kRawSelector ? 48 : 40 + uint32_t{selector} - kRawSelector;
}

// Frame lengths of the sized op. A size selector below 0x80 picks a length around which a
// record's stored size meets a chunk boundary (4 to 64 KiB), a jumbo frame or an ordinary one,
// moved by the low byte of fine taken as signed (-128 to 127); from 0x80 on, bit 0 of the selector
// and fine make a raw 17-bit length, taken modulo kMaxSizedFrame + 1.
inline constexpr uint32_t kMaxSizedFrame = 72000;
inline constexpr uint32_t kSizedFrameTable[16] = {
    60,   1518,       4096 - 48, 8192 - 48, 16384 - 48, 32768 - 48, 65536 - 48, 9000,
    9018, 70000 - 48, 4096,      8192,      16384,      32768,      65536,      200};
inline uint32_t decodeSizedFrameLength(uint8_t selector, uint16_t fine) {
    if (selector < 0x80) {
        const int64_t length =
            int64_t{kSizedFrameTable[selector % 16]} + static_cast<int8_t>(fine & 0xFF);
        return length < 0 ? 0 : static_cast<uint32_t>(length);
    }
    return ((uint32_t{selector} & 1) << 16 | fine) % (kMaxSizedFrame + 1);
}
inline constexpr uint8_t kSizedFixIpv4Length = 0x01;

// Writes scripts; used by the seed generator.
class ScriptWriter {
public:
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    void create(uint32_t mode, uint64_t low, uint64_t high) {
        // selector % 4 + 1 == mode for modes 1 to 4, from the option selectors on with options
        const uint8_t base = static_cast<uint8_t>((mode & 0xFF) - 1);
        const bool keep = (mode & WEXLOR_KEEP_EVERY_FRAME) != 0;
        const bool ipv6 = (mode & WEXLOR_COLLATE_IPV6) != 0;
        const uint8_t from =
            keep ? (ipv6 ? kKeepIpv6Selector : kKeepSelector) : (ipv6 ? kIpv6Selector : 0);
        u8(static_cast<uint8_t>(from + base));
        u8(0xFF);
        u64(low);
        u8(0xFF);
        u64(high);
    }
    void insert(const std::vector<uint8_t>& data, const std::vector<uint16_t>& cuts = {}) {
        u8(kInsert);
        u16(static_cast<uint16_t>(data.size()));
        u8(static_cast<uint8_t>(cuts.size()));
        for (const uint16_t cut : cuts) u16(cut);
        u8(0);
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    void get(uint32_t size, bool singleRecord) {
        u8(kGet);
        u8(static_cast<uint8_t>(kRawSelector + (size >> 16)));  // sizes below 1 MiB
        u16(static_cast<uint16_t>(size));
        u8(singleRecord ? 1 : 0);
        u8(0);
    }
    void statistics() {
        u8(kStatistics);
        u8(0);
    }
    void flush() {
        u8(kFlush);
        u8(0);
    }
    void getAll(bool singleRecord) {
        u8(kGetAll);
        u8(singleRecord ? 1 : 0);
    }
    void recreate(uint32_t mode, uint64_t low, uint64_t high) {
        u8(kRecreate);
        u8(0);
        create(mode, low, high);
    }
    void endOfStream(uint8_t timestampSelector) {
        u8(kEndOfStream);
        u8(timestampSelector);
        u8(0);
    }
    // A frame record of frameLength bytes (at most kMaxSizedFrame) starting with prefix.
    void sizedRecord(uint32_t frameLength, uint16_t timestamp,
                     const std::vector<uint8_t>& prefix = {}, bool fixIpv4Length = false) {
        u8(kSizedRecord);
        u8(static_cast<uint8_t>(0x80 | (frameLength >> 16)));
        u16(static_cast<uint16_t>(frameLength));
        u16(timestamp);
        u8(fixIpv4Length ? kSizedFixIpv4Length : 0);
        const std::size_t take = prefix.size() < 255 ? prefix.size() : 255;
        u8(static_cast<uint8_t>(take));
        bytes_.insert(bytes_.end(), prefix.begin(),
                      prefix.begin() + static_cast<std::ptrdiff_t>(take));
    }
    void corrupt(bool destroy) {
        u8(kCorrupt);
        u8(0x5A);
        u8(destroy ? 1 : 0);
    }

private:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> bytes_;
};

}  // namespace wexlor::fuzz::script

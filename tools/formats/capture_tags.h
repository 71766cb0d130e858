// What the tool keeps of each captured frame while its record is inside the library.
//
// Records made from a capture carry the tool's own tags in the header fields that the library
// carries through unchanged (record_fields.h); reserved12 holds the link tag below: the link
// type and how the frame was given an Ethernet header. Whatever else a frame needs to be written
// again as it came (packet comments and options, the Linux cooked header, the pseudo-header of
// another link type, a record that is no packet) waits in a FrameMetadata entry under its
// arrival number; a plain Ethernet frame without options needs none.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "formats/wiretap_support.h"

namespace wexlor_cli {

// How the frame the library sees was made from the captured bytes.
enum class LinkWrap : uint32_t {
    kNone = 0,            // Ethernet: the captured bytes as they are
    kPrefixed = 1,        // a synthetic Ethernet header in front of the captured bytes
    kHeaderReplaced = 2,  // the captured link header (Linux cooked) replaced by a synthetic one
};

// The bytes of the synthetic Ethernet header: two locally administered addresses and the
// EtherType.
constexpr uint32_t kSyntheticHeaderSize = 14;
// The EtherType under which frames of other link types (and records that are no packets) are
// wrapped: one for local experiments, which the library orders but never collates.
constexpr uint16_t kWrappedEtherType = 0x88B5;

struct LinkTag {
    int encap = WTAP_ENCAP_ETHERNET;
    LinkWrap wrap = LinkWrap::kNone;
    bool hasMetadata = false;    // a FrameMetadata entry waits under the arrival number
    bool capturedShort = false;  // captured with fewer bytes than it had on the wire
};

inline uint32_t encodeLinkTag(const LinkTag& tag) {
    return (static_cast<uint32_t>(tag.encap) & 0xFFFF) | static_cast<uint32_t>(tag.wrap) << 16 |
           (tag.hasMetadata ? 1u << 20 : 0u) | (tag.capturedShort ? 1u << 21 : 0u);
}

// A FrameMetadata entry waits for the frame of this tag.
inline bool tagHasMetadata(uint32_t word) { return (word & 1u << 20) != 0; }

inline LinkTag decodeLinkTag(uint32_t word) {
    LinkTag tag;
    tag.encap = static_cast<int>(word & 0xFFFF);
    tag.wrap = static_cast<LinkWrap>((word >> 16) & 0xF);
    tag.hasMetadata = (word & 1u << 20) != 0;
    tag.capturedShort = (word & 1u << 21) != 0;
    return tag;
}

// Everything of one record that its header does not carry.
struct FrameMetadata {
    FrameMetadata() = default;
    FrameMetadata(const FrameMetadata&) = delete;
    FrameMetadata& operator=(const FrameMetadata&) = delete;
    FrameMetadata(FrameMetadata&& other) noexcept { *this = std::move(other); }
    FrameMetadata& operator=(FrameMetadata&& other) noexcept {
        if (this != &other) {
            release();
            recType = other.recType;
            presenceFlags = other.presenceFlags;
            sectionNumber = other.sectionNumber;
            tsprec = other.tsprec;
            header = other.header;
            block = other.block;
            other.block = nullptr;
            linkHeader = std::move(other.linkHeader);
        }
        return *this;
    }
    ~FrameMetadata() { release(); }

    guint recType = REC_TYPE_PACKET;
    guint32 presenceFlags = 0;
    guint sectionNumber = 0;
    int tsprec = WTAP_TSPREC_NSEC;
    decltype(wtap_rec::rec_header) header{};
    wtap_block_t block = nullptr;     // a reference of our own, or none
    std::vector<uint8_t> linkHeader;  // the captured link header a synthetic one replaced

private:
    void release() {
        if (block != nullptr) wtap_block_unref(block);
        block = nullptr;
    }
};

// The entries of the records still on their way, by arrival number.
class FrameMetadataStore {
public:
    void put(uint64_t arrival, FrameMetadata&& entry) { entries_[arrival] = std::move(entry); }
    const FrameMetadata* find(uint64_t arrival) const {
        const auto found = entries_.find(arrival);
        return found == entries_.end() ? nullptr : &found->second;
    }
    void erase(uint64_t arrival) { entries_.erase(arrival); }
    std::size_t size() const { return entries_.size(); }

    // A record stream's own reserved24, where the tool puts the arrival number while the
    // record is inside the library; kept only when it is not 0, until the record is written.
    void keepReserved24(uint64_t arrival, uint64_t value) { reserved24_[arrival] = value; }
    uint64_t takeReserved24(uint64_t arrival) {
        const auto found = reserved24_.find(arrival);
        if (found == reserved24_.end()) return 0;
        const uint64_t value = found->second;
        reserved24_.erase(found);
        return value;
    }

private:
    std::unordered_map<uint64_t, FrameMetadata> entries_;
    std::unordered_map<uint64_t, uint64_t> reserved24_;
};

}  // namespace wexlor_cli

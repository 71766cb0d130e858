#include "support/reference/ethernet_container.h"

#include <cstring>
#include <new>

#include "frames/byte_order.h"

namespace wexlor {

EthernetContainer::EthernetContainer(const FrameRecordHeader& header, const uint8_t* frameBytes,
                                     uint32_t frameLength, bool ownsCopy, uint8_t* storage) noexcept
    : BaseContainer(header, frameBytes, frameLength, ownsCopy, storage) {
    readEthernetHeader();
    locateLayer3();
}

EthernetContainer::EthernetContainer(const EthernetContainer& source, uint8_t* storage) noexcept
    : BaseContainer(source.header_, source.frameData_, source.frameLength_, source.ownsCopy_,
                    storage),
      macAddresses_(source.macAddresses_),
      etherType_(source.etherType_) {
    locateLayer3();
}

std::unique_ptr<EthernetContainer> EthernetContainer::create(const FrameRecordHeader& header,
                                                             const uint8_t* frameBytes,
                                                             bool ownsCopy) {
    const uint32_t length = header.dataLength;
    void* block = allocateBlock(sizeof(EthernetContainer), ownsCopy ? length : 0);
    return std::unique_ptr<EthernetContainer>(new (block) EthernetContainer(
        header, frameBytes, length, ownsCopy, trailingStorage<EthernetContainer>(block)));
}

std::unique_ptr<EthernetContainer> EthernetContainer::createEndOfStream(
    const FrameRecordHeader& header) {
    void* block = allocateBlock(sizeof(EthernetContainer), 0);
    return std::unique_ptr<EthernetContainer>(new (block) EthernetContainer(
        header, nullptr, 0, true, trailingStorage<EthernetContainer>(block)));
}

std::unique_ptr<EthernetContainer> EthernetContainer::clone() const {
    void* block = allocateBlock(sizeof(EthernetContainer), ownsCopy_ ? frameLength_ : 0);
    return std::unique_ptr<EthernetContainer>(
        new (block) EthernetContainer(*this, trailingStorage<EthernetContainer>(block)));
}

void EthernetContainer::readEthernetHeader() noexcept {
    // An end-of-stream record, or a frame too short for a whole Ethernet header, has no
    // addresses and no EtherType; none of its bytes is read here.
    if (header_.isEndOfStream() || frameLength_ < kEthernetHeaderSize) return;
    std::memcpy(macAddresses_.data(), frameData_, macAddresses_.size());
    etherType_ = loadBigEndian16(frameData_ + 12);
}

void EthernetContainer::locateLayer3() noexcept {
    layout_ =
        wexlor::locateLayer3(frameData_, frameLength_, header_.hasFcs(), header_.isEndOfStream());
    effectiveEtherType_ = layout_.effectiveEtherType;
    l3Length_ = layout_.l3Length;
    l3Start_ = frameData_ + layout_.l3Offset;
}

uint32_t EthernetContainer::payloadLength() const noexcept {
    return frameLength_ > kEthernetHeaderSize ? frameLength_ - kEthernetHeaderSize : 0;
}

const uint8_t* EthernetContainer::payloadBytes() const noexcept {
    return frameLength_ > kEthernetHeaderSize ? frameData_ + kEthernetHeaderSize : frameData_;
}

uint8_t* EthernetContainer::serialize(uint8_t* out) const noexcept {
    // The span of a record is recordLength + 8 bytes; insertion accepts only records whose
    // header and frame bytes fit in it, and the clamps below keep that true for any container.
    const uint64_t span = recordSize();
    if (span >= WEXLOR_RECORD_HEADER_SIZE) {
        header_.writeTo(out);
        const uint64_t room = span - WEXLOR_RECORD_HEADER_SIZE;
        if (header_.isEndOfStream()) {
            std::memset(out + WEXLOR_RECORD_HEADER_SIZE, 0, endOfStreamZeroBytes(span));
        } else if (frameLength_ != 0) {
            // The frame bytes as they came: addresses, outer EtherType (which is frame bytes 0 to
            // 13) and everything behind, tags and FCS included. Frames of 14 bytes or fewer are
            // written too, so that no record comes out with bytes it did not have.
            const uint64_t length = frameLength_ < room ? frameLength_ : room;
            std::memcpy(out + WEXLOR_RECORD_HEADER_SIZE, frameData_, length);
        }
    }
    return out + span;
}

}  // namespace wexlor

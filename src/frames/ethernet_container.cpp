#include "frames/ethernet_container.h"

#include <cstring>
#include <new>

#include "frames/byte_order.h"

namespace wexlor {

EthernetContainer::EthernetContainer(const FrameRecordHeader& header, const uint8_t* frameBytes,
                                     uint32_t frameLength, bool ownsCopy,
                                     uint8_t* storage) noexcept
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
                                                             bool ownsCopy, RecordPool* pool) {
    const uint32_t length = header.dataLength;
    void* block = allocateBlock(sizeof(EthernetContainer), ownsCopy ? length : 0, pool);
    return std::unique_ptr<EthernetContainer>(new (block) EthernetContainer(
        header, frameBytes, length, ownsCopy, trailingStorage<EthernetContainer>(block)));
}

std::unique_ptr<EthernetContainer> EthernetContainer::createEndOfStream(
    const FrameRecordHeader& header) {
    void* block = allocateBlock(sizeof(EthernetContainer), 0, nullptr);
    return std::unique_ptr<EthernetContainer>(new (block) EthernetContainer(
        header, nullptr, 0, true, trailingStorage<EthernetContainer>(block)));
}

std::unique_ptr<EthernetContainer> EthernetContainer::clone() const {
    void* block = allocateBlock(sizeof(EthernetContainer), ownsCopy_ ? frameLength_ : 0, nullptr);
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
    effectiveEtherType_ = etherType_;
    const uint32_t length = frameLength_;
    if (header_.isEndOfStream() || length < kEthernetHeaderSize) {
        l3Start_ = frameData_ + length;
        l3Length_ = 0;
        return;
    }
    // Subtractions stop at 0: a frame too short for its FCS or its tag has no layer-3 bytes.
    auto shorten = [this](uint64_t by) { l3Length_ = l3Length_ > by ? l3Length_ - by : 0; };
    l3Length_ = length - kEthernetHeaderSize;
    if (header_.hasFcs()) shorten(kFcsSize);
    l3Start_ = frameData_ + kEthernetHeaderSize;
    if (etherType_ == kEtherTypeVlan && length >= 18) {
        effectiveEtherType_ = loadBigEndian16(frameData_ + 16);
        shorten(4);
        l3Start_ = frameData_ + 18;
    } else if (etherType_ == kEtherTypeServiceVlan && length >= 22) {
        // A service tag followed by one customer tag; the customer tag's identifier is not checked.
        effectiveEtherType_ = loadBigEndian16(frameData_ + 20);
        shorten(8);
        l3Start_ = frameData_ + 22;
    } else if (etherType_ == kEtherTypeVlan || etherType_ == kEtherTypeServiceVlan) {
        // The tag itself runs past the frame: nothing behind it can be read.
        l3Start_ = frameData_ + length;
        l3Length_ = 0;
    }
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
    if (span >= kRecordHeaderSize) {
        header_.writeTo(out);
        const uint64_t room = span - kRecordHeaderSize;
        if (header_.isEndOfStream()) {
            std::memset(out + kRecordHeaderSize, 0, room < 8 ? room : 8);
        } else if (frameLength_ != 0) {
            // The frame bytes as they came: addresses, outer EtherType (which is frame bytes 0 to
            // 13) and everything behind, tags and FCS included. Frames of 14 bytes or fewer are
            // written too, so that no record comes out with bytes it did not have.
            const uint64_t length = frameLength_ < room ? frameLength_ : room;
            std::memcpy(out + kRecordHeaderSize, frameData_, length);
        }
    }
    return out + span;
}

}  // namespace wexlor

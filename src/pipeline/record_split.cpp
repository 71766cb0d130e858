/*
 * Walks a buffer record by record and wraps a single record in the container its kind asks for.
 * The walk's only state is an offset, set to size_ once no further record can be located, so the
 * following call returns false.
 */
#include "pipeline/record_split.h"

#include "frames/ethernet_container.h"
#include "frames/someip_container.h"

namespace wexlor {

bool RecordSplit::next(RecordView& record) noexcept {
    if (offset_ >= size_ || size_ - offset_ < kRecordHeaderSize) return false;
    record.start = buffer_ + offset_;
    record.header = FrameRecordHeader::readFrom(record.start);
    record.size = record.header.recordSize();
    const uint64_t remaining = size_ - offset_;
    record.withinBuffer = record.size <= remaining;
    // A record shorter than its own header leaves the next record's position unknown (it would
    // begin inside this header), so the walk ends with it.
    const bool nextKnown = record.withinBuffer && record.size >= kRecordHeaderSize;
    // In a 100-byte buffer, a first record of size 60 moves offset_ to 60; the 40 bytes left
    // cannot hold a header, which ends the walk.
    offset_ = nextKnown ? offset_ + record.size : size_;
    return true;
}

std::unique_ptr<BaseContainer> makeContainer(const uint8_t* record, uint8_t kind, bool ownsCopy) {
    const FrameRecordHeader header = FrameRecordHeader::readFrom(record);
    const uint8_t* frameBytes = record + kRecordHeaderSize;
    switch (kind) {
        case kBaseContainerKind:
            return BaseContainer::create(header, frameBytes, ownsCopy);
        case kEthernetContainerKind:
            // An end-of-stream record is built from its header alone; frameBytes is not used.
            if (header.isEndOfStream()) return EthernetContainer::createEndOfStream(header);
            return EthernetContainer::create(header, frameBytes, ownsCopy);
        case kSomeIpContainerKind:
            return SOMEIPContainer::create(header, frameBytes, ownsCopy);
        default:
            return nullptr;
    }
}

}  // namespace wexlor

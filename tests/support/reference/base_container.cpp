#include "support/reference/base_container.h"

#include <cstring>
#include <new>

namespace wexlor {

BaseContainer::BaseContainer(const FrameRecordHeader& header, const uint8_t* frameBytes,
                             uint32_t frameLength, bool ownsCopy, uint8_t* storage) noexcept
    : header_(header),
      frameData_(ownsCopy ? storage : frameBytes),
      ownsCopy_(ownsCopy),
      frameLength_(frameLength) {
    if (ownsCopy && frameLength != 0) std::memcpy(storage, frameBytes, frameLength);
}

void* BaseContainer::allocateBlock(std::size_t objectSize, std::size_t trailing) {
    return ::operator new(objectSize + trailing);
}

std::unique_ptr<BaseContainer> BaseContainer::create(const FrameRecordHeader& header,
                                                     const uint8_t* frameBytes, bool ownsCopy) {
    const uint32_t length = header.dataLength;
    void* block = allocateBlock(sizeof(BaseContainer), ownsCopy ? length : 0);
    return std::unique_ptr<BaseContainer>(new (block) BaseContainer(
        header, frameBytes, length, ownsCopy, trailingStorage<BaseContainer>(block)));
}

uint8_t* BaseContainer::serialize(uint8_t* out) const noexcept {
    const uint32_t length = payloadLength();
    if (length != 0) std::memcpy(out, payloadBytes(), length);
    return out + length;
}

}  // namespace wexlor

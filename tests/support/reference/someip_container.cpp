/*
 * Copies up to 22 leading frame bytes into a zeroed buffer and splits that into 16 raw bytes and
 * two big-endian numbers, so the decoding itself needs no length checks.
 */
#include "support/reference/someip_container.h"

#include <cstring>
#include <new>

#include "frames/byte_order.h"

namespace wexlor {

SOMEIPContainer::SOMEIPContainer(const FrameRecordHeader& header, const uint8_t* frameBytes,
                                 uint32_t frameLength, bool ownsCopy, uint8_t* storage) noexcept
    : BaseContainer(header, frameBytes, frameLength, ownsCopy, storage) {
    // A frame shorter than the prefix leaves the missing part zero.
    std::array<uint8_t, 22> prefix{};
    // A frame of 18 bytes gives present 18: the upper half of word comes from the frame, its lower
    // half and shortWord are 0.
    const std::size_t present = frameLength_ < prefix.size() ? frameLength_ : prefix.size();
    if (present != 0) std::memcpy(prefix.data(), frameData_, present);
    std::memcpy(someIpPrefix_.bytes.data(), prefix.data(), 16);
    someIpPrefix_.word = loadBigEndian32(prefix.data() + 16);
    someIpPrefix_.shortWord = loadBigEndian16(prefix.data() + 20);
}

std::unique_ptr<SOMEIPContainer> SOMEIPContainer::create(const FrameRecordHeader& header,
                                                         const uint8_t* frameBytes, bool ownsCopy) {
    const uint32_t length = header.dataLength;
    // The object and its own frame copy share one block, so extra room is requested only with
    // ownsCopy.
    void* block = allocateBlock(sizeof(SOMEIPContainer), ownsCopy ? length : 0);
    return std::unique_ptr<SOMEIPContainer>(new (block) SOMEIPContainer(
        header, frameBytes, length, ownsCopy, trailingStorage<SOMEIPContainer>(block)));
}

}  // namespace wexlor

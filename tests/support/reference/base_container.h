// One frame record held in memory, the base of the reference adapter's containers.
//
// The containers are an object interface to one record over the views of src/frames/ (see
// docs/stream-design.md, "The reference adapter"); the library itself does not use them, and
// they are built into wexlor_reference, which only the tests link.
//
// A container and its copy of the frame bytes live in a single heap block: the bytes trail the
// object. Containers are therefore made only through the static create functions and are owned
// through std::unique_ptr; plain `new` is not available for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "frames/frame_record_header.h"

namespace wexlor {

class BaseContainer {
public:
    virtual ~BaseContainer() = default;
    BaseContainer(const BaseContainer&) = delete;
    BaseContainer& operator=(const BaseContainer&) = delete;

    static void* operator new(std::size_t) = delete;
    static void* operator new(std::size_t, void* block) noexcept { return block; }
    static void operator delete(void* block) noexcept { ::operator delete(block); }
    static void operator delete(void*, void*) noexcept {}

    // A container of the header and, with ownsCopy, its own copy of the dataLength frame bytes
    // at frameBytes; without ownsCopy it refers to frameBytes, which must outlive it.
    static std::unique_ptr<BaseContainer> create(const FrameRecordHeader& header,
                                                 const uint8_t* frameBytes, bool ownsCopy);

    const FrameRecordHeader& header() const noexcept { return header_; }
    uint64_t timestamp() const noexcept { return header_.timestamp; }
    // The header is fixed once made, except that a collator may add flags to recordFlags.
    void addRecordFlags(uint32_t flags) noexcept { header_.recordFlags |= flags; }

    const uint8_t* frameData() const noexcept { return frameData_; }
    // Frame bytes the container holds: dataLength, or 0 for an end-of-stream record, whose frame
    // bytes nothing reads.
    uint32_t frameLength() const noexcept { return frameLength_; }
    bool ownsCopy() const noexcept { return ownsCopy_; }
    // The record's span in a buffer: recordLength + 8.
    uint64_t recordSize() const noexcept { return header_.recordSize(); }

    virtual uint32_t payloadLength() const noexcept { return frameLength_; }
    virtual const uint8_t* payloadBytes() const noexcept { return frameData_; }
    // Writes payloadLength() bytes from payloadBytes() at out, no header; returns the position
    // behind them.
    virtual uint8_t* serialize(uint8_t* out) const noexcept;

protected:
    // storage: the frameLength bytes that trail this object in its block.
    BaseContainer(const FrameRecordHeader& header, const uint8_t* frameBytes, uint32_t frameLength,
                  bool ownsCopy, uint8_t* storage) noexcept;

    // Allocates one block for an object of objectSize bytes followed by trailing bytes.
    static void* allocateBlock(std::size_t objectSize, std::size_t trailing);
    template <class T>
    static uint8_t* trailingStorage(void* block) noexcept {
        return static_cast<uint8_t*>(block) + sizeof(T);
    }

    FrameRecordHeader header_;
    // With ownsCopy_ the container's own copy, trailing it in its block; else the caller's bytes.
    const uint8_t* frameData_;
    bool ownsCopy_;
    uint32_t frameLength_;
};

}  // namespace wexlor

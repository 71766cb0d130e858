// Reading values out of a fuzz input. Every read is defined for any input: past the end, a read
// yields zeros and an empty byte range, so a harness never has to test what is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace wexlor::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    bool empty() const noexcept { return position_ >= size_; }
    std::size_t remaining() const noexcept { return size_ - position_; }

    uint8_t u8() noexcept { return empty() ? 0 : data_[position_++]; }
    uint16_t u16() noexcept {
        const uint16_t low = u8();
        return static_cast<uint16_t>(low | (uint16_t{u8()} << 8));
    }
    uint32_t u32() noexcept {
        const uint32_t low = u16();
        return low | (uint32_t{u16()} << 16);
    }
    uint64_t u64() noexcept {
        const uint64_t low = u32();
        return low | (uint64_t{u32()} << 32);
    }

    // Up to n bytes from the current position: fewer when the input ends first.
    std::pair<const uint8_t*, std::size_t> bytes(std::size_t n) noexcept {
        const std::size_t take = n < remaining() ? n : remaining();
        const uint8_t* start = data_ + position_;
        position_ += take;
        return {start, take};
    }
    // Everything that is left.
    std::pair<const uint8_t*, std::size_t> rest() noexcept { return bytes(remaining()); }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

}  // namespace wexlor::fuzz

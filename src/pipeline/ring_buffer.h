// A growable circular buffer: O(1) push at the back and pop at the front, with no allocation in
// a steady state, and insertion near the back by shifting the few elements behind the position.
#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace wexlor {

template <class T>
class RingBuffer {
public:
    bool empty() const noexcept { return count_ == 0; }
    std::size_t size() const noexcept { return count_; }

    T& operator[](std::size_t i) noexcept { return slots_[(head_ + i) & mask_]; }
    const T& operator[](std::size_t i) const noexcept { return slots_[(head_ + i) & mask_]; }
    T& front() noexcept { return (*this)[0]; }
    T& back() noexcept { return (*this)[count_ - 1]; }
    const T& back() const noexcept { return (*this)[count_ - 1]; }

    // Makes room for `additional` more elements, so that that many insertions cannot throw.
    // Strong guarantee: on bad_alloc nothing changed.
    void reserve(std::size_t additional) {
        const std::size_t needed = count_ + additional;
        if (needed <= capacity_) return;
        std::size_t capacity = capacity_ == 0 ? 64 : capacity_;
        while (capacity < needed) capacity *= 2;
        reallocate(capacity);
    }
    // Moves the elements into a buffer of `capacity` slots (a power of two, at least size()).
    // Strong guarantee.
    void reallocate(std::size_t capacity) {
        assert(capacity >= count_ && (capacity & (capacity - 1)) == 0);
        std::unique_ptr<T[]> slots(new T[capacity]);
        for (std::size_t i = 0; i < count_; ++i) slots[i] = std::move((*this)[i]);
        slots_ = std::move(slots);
        capacity_ = capacity;
        mask_ = capacity - 1;
        head_ = 0;
    }
    std::size_t capacity() const noexcept { return capacity_; }

    // Inserts value before position `index` (index == size() appends). The value is moved from
    // only once room exists, so on bad_alloc the caller still holds it.
    void insert(std::size_t index, T& value) {
        assert(index <= count_);
        reserve(1);
        for (std::size_t i = count_; i > index; --i) (*this)[i] = std::move((*this)[i - 1]);
        (*this)[index] = std::move(value);
        ++count_;
    }

    bool hasRoom() const noexcept { return count_ < capacity_; }
    // Appends value; there must be room.
    void pushBack(T&& value) noexcept {
        assert(count_ < capacity_);
        slots_[(head_ + count_) & mask_] = std::move(value);
        ++count_;
    }

    // Drops the front element. For an element that owns nothing, nothing needs resetting.
    void dropFront() noexcept {
        if constexpr (!std::is_trivially_destructible_v<T>) front() = T();
        head_ = (head_ + 1) & mask_;
        --count_;
    }

    // Moves the front element out.
    T popFront() noexcept {
        T value = std::move(front());
        front() = T();
        head_ = (head_ + 1) & mask_;
        --count_;
        return value;
    }

    void clear() noexcept {
        while (count_ != 0) popFront();
        head_ = 0;
    }
    // Empties the buffer and gives its memory back.
    void release() noexcept {
        clear();
        slots_.reset();
        capacity_ = 0;
        mask_ = 0;
    }

private:
    std::unique_ptr<T[]> slots_;
    std::size_t capacity_ = 0;  // 0 or a power of two
    std::size_t mask_ = 0;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace wexlor

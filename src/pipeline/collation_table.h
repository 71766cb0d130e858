// The groups under collation of one collator, by key: a flat hash table with open addressing and
// linear probing, at most half full, whose entries hold their pieces inline.
//
// Lookups touch one or two neighbouring slots and allocate nothing; the table grows by doubling
// (the only step that can fail) and erasing shifts the following entries back, so that no
// tombstones build up. An empty table holds no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "pipeline/collation_entry.h"

namespace wexlor {

// Key must be equality-comparable and have a member `uint64_t hash() const noexcept`.
template <class Key>
class CollationTable {
public:
    struct Slot {
        Key key{};
        CollationEntry entry;
        bool used = false;
    };

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // The slot of key, made (with an empty entry) when absent; `inserted` says which. Strong
    // guarantee: on bad_alloc nothing changed. The slot stays valid until the next insert or erase.
    Slot& findOrInsert(const Key& key, bool& inserted) {
        if (2 * (size_ + 1) > capacity_) grow();
        std::size_t i = key.hash() & mask_;
        while (slots_[i].used) {
            if (slots_[i].key == key) {
                inserted = false;
                return slots_[i];
            }
            i = (i + 1) & mask_;
        }
        slots_[i].used = true;
        slots_[i].key = key;
        // Erased and moved-from entries keep no pieces; only the sums need resetting.
        slots_[i].entry.instanceId = 0;
        slots_[i].entry.bytesReceived = 0;
        slots_[i].entry.bytesExpected = 0;
        ++size_;
        inserted = true;
        return slots_[i];
    }

    // Removes the slot's entry; its pieces must have been released.
    void erase(Slot& slot) noexcept {
        std::size_t hole = static_cast<std::size_t>(&slot - slots_.get());
        slots_[hole].entry.pieces.clear();
        slots_[hole].used = false;
        --size_;
        // Backward shift: move up every later entry of the run whose home lies at or before the hole.
        for (std::size_t i = (hole + 1) & mask_; slots_[i].used; i = (i + 1) & mask_) {
            const std::size_t home = slots_[i].key.hash() & mask_;
            const bool movable = ((i - home) & mask_) >= ((i - hole) & mask_);
            if (!movable) continue;
            slots_[hole].key = slots_[i].key;
            slots_[hole].entry = std::move(slots_[i].entry);
            slots_[hole].used = true;
            slots_[i].used = false;
            hole = i;
        }
    }

    // Every used slot, in no particular order.
    template <class Visit>
    void forEach(Visit&& visit) {
        for (std::size_t i = 0; i < capacity_; ++i) {
            if (slots_[i].used) visit(slots_[i]);
        }
    }
    template <class Visit>
    void forEach(Visit&& visit) const {
        for (std::size_t i = 0; i < capacity_; ++i) {
            if (slots_[i].used) visit(slots_[i]);
        }
    }

    // Forgets every entry (their pieces must have been released) and gives back the memory.
    void clear() noexcept {
        slots_.reset();
        capacity_ = 0;
        mask_ = 0;
        size_ = 0;
    }

private:
    void grow() {
        const std::size_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
        std::unique_ptr<Slot[]> slots(new Slot[capacity]);
        const std::size_t mask = capacity - 1;
        for (std::size_t j = 0; j < capacity_; ++j) {
            if (!slots_[j].used) continue;
            std::size_t i = slots_[j].key.hash() & mask;
            while (slots[i].used) i = (i + 1) & mask;
            slots[i].key = slots_[j].key;
            slots[i].entry = std::move(slots_[j].entry);
            slots[i].used = true;
        }
        slots_ = std::move(slots);
        capacity_ = capacity;
        mask_ = mask;
    }

    std::unique_ptr<Slot[]> slots_;
    std::size_t capacity_ = 0;  // 0 or a power of two
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

// Mixes a 64-bit word into a well-spread hash.
inline uint64_t mixHash(uint64_t x) noexcept {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    x ^= x >> 33;
    return x;
}

}  // namespace wexlor

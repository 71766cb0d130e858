// The groups under collation of one collator, by key: a flat hash table with open addressing and
// linear probing, at most half full, whose entries hold their pieces inline, and whose used
// slots are also linked in a list by the age of their newest piece.
//
// Keys are hashed with the table's secret (keyed_hash.h), so that no chosen set of keys fills
// one probe chain. Should an insertion still probe more than kProbeLimit slots, the table
// doubles with a new secret. Lookups touch one or two neighbouring slots and allocate nothing.
// The table grows by doubling (the only step that can fail); trim() shrinks it once it is less
// than an eighth full, so that a past burst of groups costs nothing later; erasing shifts the
// following entries back, so that no tombstones build up. An empty table holds no memory.
//
// The list runs from the slot whose newest piece is oldest to the one touched last: touching a
// slot moves it to the end in O(1), so the list stays in order of the newest piece as long as
// pieces are numbered in the order they arrive, and the groups to expire are found at its front.
// Walking the table walks the list, so it costs the groups held, not the capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "pipeline/collation_entry.h"
#include "pipeline/keyed_hash.h"

namespace wexlor {

// Entries move between slots inside noexcept steps (erase, rebuild).
static_assert(std::is_nothrow_move_assignable<CollationEntry>::value);

// Key must be equality-comparable and have a member `uint64_t hash(const HashKey&) const noexcept`.
template <class Key>
class CollationTable {
public:
    static constexpr uint32_t kNoSlot = UINT32_MAX;
    static constexpr std::size_t kMinimumCapacity = 16;
    static constexpr std::size_t kProbeLimit = 64;

    struct Slot {
        Key key{};
        CollationEntry entry;
        uint32_t older = kNoSlot;  // neighbours in the list by newest piece
        uint32_t newer = kNoSlot;
        bool used = false;
    };

    explicit CollationTable(uint64_t seed) noexcept : hashKey_(HashKey::fromSeed(seed)) {}
    CollationTable(const CollationTable&) = delete;
    CollationTable& operator=(const CollationTable&) = delete;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }
    // The longest run of neighbouring used slots, which bounds every probe: O(capacity), for
    // tests.
    std::size_t longestRun() const noexcept {
        std::size_t longest = 0;
        std::size_t run = 0;
        // Twice round, so that a run across the end of the array counts whole.
        for (std::size_t i = 0; i < 2 * capacity_ && run < capacity_; ++i) {
            run = slots_[i & mask_].used ? run + 1 : 0;
            if (run > longest) longest = run;
        }
        return longest;
    }

    // The slot of key, made (with an empty entry, at the end of the list) when absent; `inserted`
    // says which. Strong guarantee: on bad_alloc nothing changed. The slot stays valid until the
    // next insert or erase.
    Slot& findOrInsert(const Key& key, bool& inserted) {
        if (2 * (size_ + 1) > capacity_) rebuild(capacity_ == 0 ? kMinimumCapacity : capacity_ * 2);
        uint64_t hash = key.hash(hashKey_);
        Slot* slots = slots_.get();
        const std::size_t home = hash & mask_;
        std::size_t i = home;
        while (slots[i].used) {
            if (slots[i].key == key) {
                inserted = false;
                return slots[i];
            }
            i = (i + 1) & mask_;
        }
        if (((i - home) & mask_) > kProbeLimit) {
            // Far more than a keyed hash gives at this load, by chance or by design: spread the
            // keys anew over twice the room.
            const HashKey previous = hashKey_;
            hashKey_ = HashKey::fromSeed(previous.k0 ^ mixHash(previous.k1 + reseeds_ + 1));
            try {
                rebuild(capacity_ * 2);
            } catch (...) {
                hashKey_ = previous;
                throw;
            }
            ++reseeds_;
            slots = slots_.get();
            hash = key.hash(hashKey_);
            i = hash & mask_;
            while (slots[i].used) i = (i + 1) & mask_;
        }
        Slot& slot = slots[i];
        slot.used = true;
        slot.key = key;
        // Erased and moved-from entries keep no pieces; only the rest needs resetting.
        slot.entry.coverage = Coverage{};
        slot.entry.newest = 0;
        linkNewest(static_cast<uint32_t>(i));
        ++size_;
        inserted = true;
        return slot;
    }

    // Moves the slot to the end of the list.
    void touch(Slot& slot) noexcept {
        if (&slot == &slots_[newest_]) return;  // the common case: pieces of one group in a row
        const auto i = index(slot);
        unlink(i);
        linkNewest(i);
    }
    // The slot at the front of the list, or null.
    Slot* oldest() noexcept { return oldest_ == kNoSlot ? nullptr : &slots_[oldest_]; }
    // The slot behind `slot` in the list, or null.
    Slot* newer(const Slot& slot) noexcept {
        return slot.newer == kNoSlot ? nullptr : &slots_[slot.newer];
    }

    // Removes the slot's entry; its pieces must have been released. Allocates nothing; every
    // slot reference is invalid afterwards.
    void erase(Slot& slot) noexcept {
        Slot* const slots = slots_.get();
        std::size_t hole = index(slot);
        unlink(static_cast<uint32_t>(hole));
        slot.entry.pieces.clear();
        slot.used = false;
        --size_;
        // Backward shift: move up every later entry of the run whose home lies at or before the hole.
        for (std::size_t i = (hole + 1) & mask_; slots[i].used; i = (i + 1) & mask_) {
            const std::size_t home = slots[i].key.hash(hashKey_) & mask_;
            const bool movable = ((i - home) & mask_) >= ((i - hole) & mask_);
            if (!movable) continue;
            moveSlot(i, hole);
            hole = i;
        }
    }

    // Moves the entries of a table less than an eighth full into one a quarter full, so that its
    // memory, and a walk over it, follow what it holds. The work is paid for by the erasures
    // since it was last resized.
    void trim() noexcept {
        if (capacity_ <= kMinimumCapacity || size_ * 8 >= capacity_) return;
        std::size_t capacity = kMinimumCapacity;
        while (capacity < 4 * size_) capacity *= 2;
        try {
            rebuild(capacity);
        } catch (...) {
            // Out of memory: the table stays as large as it is; it still works.
        }
    }

    // Every used slot, from the oldest newest piece to the newest.
    template <class Visit>
    void forEach(Visit&& visit) {
        for (uint32_t i = oldest_; i != kNoSlot; i = slots_[i].newer) visit(slots_[i]);
    }
    template <class Visit>
    void forEach(Visit&& visit) const {
        for (uint32_t i = oldest_; i != kNoSlot; i = slots_[i].newer) visit(slots_[i]);
    }

    // Forgets every entry (their pieces must have been released) and gives back the memory.
    void clear() noexcept {
        slots_.reset();
        capacity_ = 0;
        mask_ = 0;
        size_ = 0;
        oldest_ = newest_ = kNoSlot;
    }

private:
    uint32_t index(const Slot& slot) const noexcept {
        return static_cast<uint32_t>(&slot - slots_.get());
    }
    void linkNewest(uint32_t i) noexcept {
        Slot* const slots = slots_.get();
        slots[i].older = newest_;
        slots[i].newer = kNoSlot;
        if (newest_ != kNoSlot) {
            slots[newest_].newer = i;
        } else {
            oldest_ = i;
        }
        newest_ = i;
    }
    void unlink(uint32_t i) noexcept {
        Slot* const slots = slots_.get();
        const uint32_t older = slots[i].older;
        const uint32_t newer = slots[i].newer;
        if (older != kNoSlot) {
            slots[older].newer = newer;
        } else {
            oldest_ = newer;
        }
        if (newer != kNoSlot) {
            slots[newer].older = older;
        } else {
            newest_ = older;
        }
    }
    // Moves the used slot `from` into the free slot `to`, keeping its place in the list.
    void moveSlot(std::size_t from, std::size_t to) noexcept {
        Slot& a = slots_[from];
        Slot& b = slots_[to];
        b.key = a.key;
        b.entry = std::move(a.entry);
        b.older = a.older;
        b.newer = a.newer;
        b.used = true;
        a.used = false;
        const auto at = static_cast<uint32_t>(to);
        if (b.older != kNoSlot) {
            slots_[b.older].newer = at;
        } else {
            oldest_ = at;
        }
        if (b.newer != kNoSlot) {
            slots_[b.newer].older = at;
        } else {
            newest_ = at;
        }
    }
    // Moves every entry into a new array of `capacity` slots (a power of two, more than twice
    // the entries), hashed with the current secret, keeping the list's order. Strong guarantee.
    void rebuild(std::size_t capacity) {
        std::unique_ptr<Slot[]> slots(new Slot[capacity]);
        const std::size_t mask = capacity - 1;
        uint32_t oldest = kNoSlot;
        uint32_t newest = kNoSlot;
        for (uint32_t j = oldest_; j != kNoSlot; j = slots_[j].newer) {
            Slot& from = slots_[j];
            const uint64_t hash = from.key.hash(hashKey_);
            std::size_t i = hash & mask;
            while (slots[i].used) i = (i + 1) & mask;
            Slot& to = slots[i];
            to.key = from.key;
            to.entry = std::move(from.entry);
            to.used = true;
            const auto at = static_cast<uint32_t>(i);
            to.older = newest;
            if (newest != kNoSlot) {
                slots[newest].newer = at;
            } else {
                oldest = at;
            }
            newest = at;
        }
        slots_ = std::move(slots);
        capacity_ = capacity;
        mask_ = mask;
        oldest_ = oldest;
        newest_ = newest;
    }

    std::unique_ptr<Slot[]> slots_;
    std::size_t capacity_ = 0;  // 0 or a power of two
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
    uint32_t oldest_ = kNoSlot;
    uint32_t newest_ = kNoSlot;
    HashKey hashKey_;
    uint64_t reseeds_ = 0;
};

}  // namespace wexlor

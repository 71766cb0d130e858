#include "pipeline/record_arena.h"

#include <cassert>
#include <new>

namespace wexlor {

RecordArena::~RecordArena() { clear(false); }

void RecordArena::reserveBookkeeping(std::size_t chunkCount) {
    if (chunkCount > chunks_.capacity()) {
        // Doubled, so that making n chunks moves the bookkeeping O(n) times in all.
        const std::size_t doubled = 2 * chunks_.capacity();
        const std::size_t capacity = chunkCount > doubled ? chunkCount : doubled;
        freeNumbers_.reserve(capacity);
        inUse_.reserve(capacity);
        chunks_.reserve(capacity);
    }
    // After a clear the lists may have been given back while chunks_ was kept.
    if (freeNumbers_.capacity() < chunks_.capacity()) freeNumbers_.reserve(chunks_.capacity());
    if (inUse_.capacity() < chunks_.capacity()) inUse_.reserve(chunks_.capacity());
    if (spares_.capacity() < kSpareChunks) spares_.reserve(kSpareChunks);
}

void RecordArena::addInUse(uint32_t chunk) noexcept {
    chunks_[chunk].inUseIndex = static_cast<uint32_t>(inUse_.size());
    inUse_.push_back(chunk);  // never allocates: reserved in reserveBookkeeping
}

void RecordArena::removeInUse(uint32_t chunk) noexcept {
    const uint32_t index = chunks_[chunk].inUseIndex;
    const uint32_t moved = inUse_.back();
    inUse_[index] = moved;
    chunks_[moved].inUseIndex = index;
    inUse_.pop_back();
}

uint32_t RecordArena::newChunk(std::size_t capacity) {
    // Room for the bookkeeping first, so that nothing below fails once the data exists, and so
    // that giving the chunk back later never allocates.
    reserveBookkeeping(chunks_.size() + (freeNumbers_.empty() ? 1 : 0));
    auto* data = static_cast<uint8_t*>(::operator new(capacity));
    uint32_t number;
    if (freeNumbers_.empty()) {
        number = static_cast<uint32_t>(chunks_.size());
        chunks_.emplace_back();
    } else {
        number = freeNumbers_.back();
        freeNumbers_.pop_back();
    }
    Chunk& c = chunks_[number];
    c = Chunk{};
    c.data = data;
    c.capacity = capacity;
    addInUse(number);
    footprint_ += capacity;
    return number;
}

void RecordArena::makeRoom(std::size_t size) {
    assert(size <= kChunkSize);
    // An emptied current chunk too small for the record is given back once the next one exists.
    uint32_t emptiedCurrent = kNone;
    if (current_ != kNone) {
        Chunk& c = chunks_[current_];
        if (c.capacity - c.used >= size) return;
        if (c.live == 0) {
            if (c.capacity >= size) {
                c.used = 0;
                return;
            }
            emptiedCurrent = current_;
        }
    }
    uint32_t next;
    if (!spares_.empty()) {
        reserveBookkeeping(chunks_.size());
        next = spares_.back();
        spares_.pop_back();
        chunks_[next].spare = false;
        addInUse(next);
        footprint_ += chunks_[next].capacity;
    } else {
        // A stream's first chunks are small and double up to kChunkSize, so that a handle that
        // holds a few records takes a few KiB, not a whole chunk.
        const std::size_t capacity = size > firstChunkSize_ ? kChunkSize : firstChunkSize_;
        next = newChunk(capacity);
        if (firstChunkSize_ < kChunkSize) firstChunkSize_ *= 2;
    }
    // The chunk left behind keeps its records; it goes when the last of them is released.
    current_ = next;
    if (emptiedCurrent != kNone) retire(emptiedCurrent, true);
}

RecordRef RecordArena::storeSlow(const uint8_t* bytes, std::size_t length) {
    const std::size_t size = storedSize(length);
    if (size > kChunkSize) return placeIn(newChunk(size), bytes, length, size);
    makeRoom(size);
    return placeIn(current_, bytes, length, size);
}

void RecordArena::emptied(uint32_t chunk) noexcept {
    if (chunk == current_) {
        chunks_[chunk].used = 0;  // reused in place
    } else {
        retire(chunk, true);
    }
}

void RecordArena::retire(uint32_t chunk, bool keepSpare) noexcept {
    removeInUse(chunk);
    Chunk& c = chunks_[chunk];
    footprint_ -= c.capacity;
    c.used = 0;
    c.live = 0;
    c.marked = false;
    if (keepSpare && c.capacity == kChunkSize && spares_.size() < kSpareChunks) {
        c.spare = true;
        spares_.push_back(chunk);  // never allocates: reserved in reserveBookkeeping
        return;
    }
    ::operator delete(c.data);
    c = Chunk{};
    freeNumbers_.push_back(chunk);  // never allocates: reserved in reserveBookkeeping
}

void RecordArena::clear(bool keepSpares) noexcept {
    // Only the chunks in use are visited, however many there were once.
    while (!inUse_.empty()) retire(inUse_.back(), keepSpares);
    if (!keepSpares) {
        for (const uint32_t spare : spares_) ::operator delete(chunks_[spare].data);
        spares_.clear();
    }
    // No record is left, so the spares can take the lowest numbers and the rest be forgotten.
    uint8_t* kept[kSpareChunks];
    const std::size_t count = spares_.size();
    for (std::size_t i = 0; i < count; ++i) kept[i] = chunks_[spares_[i]].data;
    chunks_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        chunks_[i] = Chunk{};
        chunks_[i].data = kept[i];
        chunks_[i].capacity = kChunkSize;
        chunks_[i].spare = true;
        spares_[i] = static_cast<uint32_t>(i);
    }
    freeNumbers_.clear();
    // The bookkeeping of a stream that once had many chunks is given back;
    // reserveBookkeeping() makes room again before any of it is needed.
    if (chunks_.capacity() > 2 * kSpareChunks) {
        std::vector<uint32_t>().swap(freeNumbers_);
        std::vector<uint32_t>().swap(inUse_);
        try {
            std::vector<Chunk>(chunks_.begin(), chunks_.end()).swap(chunks_);
        } catch (...) {
            // Out of memory: the larger bookkeeping stays; it is still valid.
        }
    }
    current_ = kNone;
    liveBytes_ = 0;
    footprint_ = 0;
    if (!keepSpares) firstChunkSize_ = kFirstChunkSize;
}

void RecordArena::beginEvacuation() noexcept {
    for (const uint32_t n : inUse_) {
        Chunk& c = chunks_[n];
        c.marked = n != current_ && c.live < c.capacity / 2;
    }
}

void RecordArena::relocate(RecordRef& record, std::size_t length) {
    if (!chunks_[record.chunk].marked) return;
    // The copy lands in the current chunk or a new one, never in a marked one, and storing
    // never moves or frees a chunk, so the source bytes stay where they are meanwhile.
    const RecordRef moved = store(at(record), length);
    release(record, length);
    record = moved;
}

void RecordArena::endEvacuation() noexcept {
    // Every marked chunk is in use or was retired, which unmarks it.
    for (const uint32_t n : inUse_) chunks_[n].marked = false;
}

}  // namespace wexlor

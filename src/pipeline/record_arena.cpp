#include "pipeline/record_arena.h"

#include <cassert>
#include <cstring>
#include <new>

namespace wexlor {

RecordArena::~RecordArena() { clear(false); }

uint32_t RecordArena::newChunk(std::size_t capacity) {
    // Room for the bookkeeping first, so that nothing below fails once the data exists, and so
    // that giving the chunk back later never allocates.
    if (freeNumbers_.empty()) {
        chunks_.reserve(chunks_.size() + 1);
        freeNumbers_.reserve(chunks_.size() + 1);
    }
    if (spares_.capacity() < kSpareChunks) spares_.reserve(kSpareChunks);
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
    footprint_ += capacity;
    return number;
}

void RecordArena::makeRoom(std::size_t size) {
    assert(size <= kChunkSize);
    if (current_ != kNone) {
        Chunk& c = chunks_[current_];
        if (c.capacity - c.used >= size) return;
        if (c.live == 0) {
            c.used = 0;
            return;
        }
    }
    uint32_t next;
    if (!spares_.empty()) {
        next = spares_.back();
        spares_.pop_back();
        chunks_[next].spare = false;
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
}

RecordRef RecordArena::storeSlow(const uint8_t* bytes, std::size_t length) {
    const std::size_t size = storedSize(length);
    RecordRef ref;
    if (size > kChunkSize) {
        ref.chunk = newChunk(size);
    } else {
        makeRoom(size);
        ref.chunk = current_;
    }
    Chunk& c = chunks_[ref.chunk];
    ref.offset = static_cast<uint32_t>(c.used);
    std::memcpy(c.data + c.used, bytes, length);
    c.used += size;
    c.live += size;
    liveBytes_ += size;
    return ref;
}

void RecordArena::emptied(uint32_t chunk) noexcept {
    if (chunk == current_) {
        chunks_[chunk].used = 0;  // reused in place
    } else {
        retire(chunk, true);
    }
}

void RecordArena::retire(uint32_t chunk, bool keepSpare) noexcept {
    Chunk& c = chunks_[chunk];
    footprint_ -= c.capacity;
    c.used = 0;
    c.marked = false;
    if (keepSpare && c.capacity == kChunkSize && spares_.size() < kSpareChunks) {
        c.spare = true;
        spares_.push_back(chunk);  // never allocates: reserved in newChunk
        return;
    }
    ::operator delete(c.data);
    c = Chunk{};
    freeNumbers_.push_back(chunk);  // never allocates: reserved in newChunk
}

void RecordArena::clear(bool keepSpares) noexcept {
    if (!keepSpares) {
        for (const uint32_t spare : spares_) {
            chunks_[spare].spare = false;
            footprint_ += chunks_[spare].capacity;  // retire() takes it off again
            retire(spare, false);
        }
        spares_.clear();
    }
    for (uint32_t n = 0; n < chunks_.size(); ++n) {
        if (chunks_[n].data != nullptr && !chunks_[n].spare) retire(n, keepSpares);
    }
    current_ = kNone;
    liveBytes_ = 0;
    footprint_ = 0;
    if (!keepSpares) firstChunkSize_ = kFirstChunkSize;
}

void RecordArena::beginEvacuation() noexcept {
    for (uint32_t n = 0; n < chunks_.size(); ++n) {
        Chunk& c = chunks_[n];
        c.marked = c.data != nullptr && !c.spare && n != current_ && c.live < c.capacity / 2;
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
    for (Chunk& c : chunks_) c.marked = false;
}

}  // namespace wexlor

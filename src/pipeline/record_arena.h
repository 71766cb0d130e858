// The memory in which a stream keeps its records: each record's header and frame bytes stored
// once, as they arrived, back to back in large chunks.
//
// Records are placed by bump allocation in the current chunk (the first chunks of a stream are
// smaller, from 4 KiB doubling up to the full size) and named by a RecordRef (chunk
// number and offset, 8 bytes). Every chunk counts the bytes of the records it still holds; a
// record is released when it leaves the stream (retrieved, replaced, discarded). A chunk that
// holds nothing any more is kept for reuse (up to kSpareChunks of them) or returned to the heap;
// the current chunk, emptied, is used again from its start when the next record fits in it.
//
// Records mostly leave in the order they came, so chunks empty in order. A record that stays
// behind (a fragment whose datagram never completes, a record stamped far in the future) keeps
// its whole chunk alive, though. The stream bounds that by moving the records out of sparse
// chunks (see evacuation below), so that the chunks never take much more than twice the bytes
// of the records they hold.
//
// A record larger than a chunk gets a chunk of its own. Work on the chunks (clearing,
// evacuation) visits only the chunks in use. An arena serves one stream and is not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace wexlor {

struct RecordRef {
    uint32_t chunk = 0;
    uint32_t offset = 0;
};

class RecordArena {
public:
    static constexpr std::size_t kChunkSize = std::size_t{64} << 10;
    static constexpr std::size_t kFirstChunkSize = std::size_t{4} << 10;
    static constexpr std::size_t kSpareChunks = 32;  // empty chunks kept for reuse: 2 MiB

    RecordArena() noexcept = default;
    ~RecordArena();
    RecordArena(const RecordArena&) = delete;
    RecordArena& operator=(const RecordArena&) = delete;

    // Bytes a record of `length` bytes takes in the arena: rounded up to 8.
    static std::size_t storedSize(std::size_t length) noexcept {
        return (length + 7) & ~std::size_t{7};
    }

    // Copies `length` bytes (a record's header and frame bytes) into the arena. Throws
    // std::bad_alloc; then nothing changed.
    RecordRef store(const uint8_t* bytes, std::size_t length) {
        return store(bytes, length, [](uint8_t*) noexcept {});
    }
    // The same, then patch(stored bytes), before anything else can see them.
    template <class Patch>
    RecordRef store(const uint8_t* bytes, std::size_t length, Patch&& patch) {
        const std::size_t size = storedSize(length);
        if (current_ == kNone || chunks_[current_].capacity - chunks_[current_].used < size) {
            const RecordRef stored = storeSlow(bytes, length);
            patch(at(stored));
            return stored;
        }
        uint8_t* const place = chunks_[current_].data + chunks_[current_].used;
        const RecordRef stored = placeIn(current_, bytes, length, size);
        patch(place);
        return stored;
    }
    // The stored bytes of a record.
    uint8_t* at(RecordRef record) noexcept { return chunks_[record.chunk].data + record.offset; }
    const uint8_t* at(RecordRef record) const noexcept {
        return chunks_[record.chunk].data + record.offset;
    }
    // Gives back the `length` bytes stored for record. Never throws.
    void release(RecordRef record, std::size_t length) noexcept {
        const std::size_t size = storedSize(length);
        Chunk& c = chunks_[record.chunk];
        c.live -= size;
        liveBytes_ -= size;
        if (c.live == 0) emptied(record.chunk);
    }
    // Releases every record; empty chunks are kept as spares up to kSpareChunks, or all
    // returned to the heap with keepSpares false.
    void clear(bool keepSpares) noexcept;

    std::size_t liveBytes() const noexcept { return liveBytes_; }  // as stored, rounded up
    std::size_t footprint() const noexcept { return footprint_; }  // chunks holding records

    // Evacuation of sparse chunks. worthEvacuating() says when the chunks take more than twice
    // the bytes they hold, plus a slack that grows with what they hold, so that the work of an
    // evacuation is paid for by the records stored since the last one. beginEvacuation() marks
    // every chunk but the current one that holds less than half its size; the owner then passes
    // every record it refers to through relocate() and calls endEvacuation(), after which the
    // marked chunks are empty.
    bool worthEvacuating() const noexcept { return footprint_ > 2 * liveBytes_ + slack(); }
    void beginEvacuation() noexcept;
    // Moves the record out of a marked chunk (a copy elsewhere, the old place released) and
    // updates `record`; leaves a record in an unmarked chunk alone. Throws std::bad_alloc; then
    // nothing changed.
    void relocate(RecordRef& record, std::size_t length);
    void endEvacuation() noexcept;

private:
    struct Chunk {
        uint8_t* data = nullptr;  // null: the number is free
        std::size_t capacity = 0;
        std::size_t used = 0;     // bump position
        std::size_t live = 0;     // bytes of the records it holds
        uint32_t inUseIndex = 0;  // its place in inUse_, while it is there
        bool marked = false;      // being evacuated
        bool spare = false;       // empty, in spares_
    };
    static constexpr uint32_t kNone = UINT32_MAX;

    std::size_t slack() const noexcept {
        return liveBytes_ / 2 > 16 * kChunkSize ? liveBytes_ / 2 : 16 * kChunkSize;
    }
    RecordRef storeSlow(const uint8_t* bytes, std::size_t length);
    // Copies the record's `length` bytes behind the last record of chunk, which has room for
    // their stored `size`.
    RecordRef placeIn(uint32_t chunk, const uint8_t* bytes, std::size_t length,
                      std::size_t size) noexcept {
        Chunk& c = chunks_[chunk];
        const RecordRef ref{chunk, static_cast<uint32_t>(c.used)};
        std::memcpy(c.data + c.used, bytes, length);
        c.used += size;
        c.live += size;
        liveBytes_ += size;
        return ref;
    }
    // A chunk that no longer holds any record: reused in place when it is the current one, else
    // retired.
    void emptied(uint32_t chunk) noexcept;
    // Room in the bookkeeping for `chunkCount` chunk numbers, grown geometrically, and room in
    // freeNumbers_, inUse_ and spares_ for every number there can be, so that retiring a chunk
    // and taking a spare never allocate. Strong guarantee.
    void reserveBookkeeping(std::size_t chunkCount);
    // A new chunk of `capacity` bytes, counted in the footprint. Strong guarantee.
    uint32_t newChunk(std::size_t capacity);
    void addInUse(uint32_t chunk) noexcept;
    void removeInUse(uint32_t chunk) noexcept;
    // Makes current_ a chunk with room for `size` more bytes (at most kChunkSize). Strong guarantee.
    void makeRoom(std::size_t size);
    // An empty chunk that is not the current one: kept as a spare or returned to the heap.
    void retire(uint32_t chunk, bool keepSpare) noexcept;

    std::vector<Chunk> chunks_;
    std::vector<uint32_t> freeNumbers_;  // chunk numbers without data
    std::vector<uint32_t> inUse_;        // chunks with data that are not spares
    std::vector<uint32_t> spares_;       // empty chunks of kChunkSize with their data kept
    uint32_t current_ = kNone;
    std::size_t liveBytes_ = 0;
    std::size_t footprint_ = 0;
    std::size_t firstChunkSize_ =
        kFirstChunkSize;  // capacity of the next chunk made, up to kChunkSize
};

}  // namespace wexlor

// The keyed hash of the collation tables' keys.
//
// Keys come from captured frames, which a hostile sender can choose, so a fixed hash would let
// it pick keys that all land in one probe chain and make every lookup walk them all. Each table
// hashes with a secret key of its own instead, drawn when the handle is made: the key words are
// mixed by 64 x 64 -> 128-bit multiplications folded to 64 bits (each key word XORed with a
// secret word first). Without the secret no set of keys is known to collide.
#pragma once

#include <cstdint>

namespace wexlor {

// Mixes a 64-bit word into a well-spread one; a bijection.
inline uint64_t mixHash(uint64_t x) noexcept {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    x ^= x >> 33;
    return x;
}

// The 128-bit product of a and b, its two halves XORed.
inline uint64_t foldMultiply(uint64_t a, uint64_t b) noexcept {
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// The secret of one table.
struct HashKey {
    uint64_t k0 = 0;
    uint64_t k1 = 0;

    static HashKey fromSeed(uint64_t seed) noexcept {
        return {mixHash(seed + 0x9E3779B97F4A7C15ULL), mixHash(seed + 0x3C6EF372FE94F82AULL)};
    }
    // Hashes of two and three key words. The folded product spreads every input bit over the
    // whole word, its low bits (which pick the slot) included.
    uint64_t operator()(uint64_t a, uint64_t b) const noexcept {
        return foldMultiply(a ^ k0, b ^ k1);
    }
    uint64_t operator()(uint64_t a, uint64_t b, uint64_t c) const noexcept {
        return foldMultiply(foldMultiply(a ^ k0, b ^ k1) ^ k1, c ^ k0);
    }
    // Keys of five and six words (IPv6 addresses): pairs of words are folded in turn, each pair
    // mixed into what the ones before gave.
    uint64_t operator()(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) const noexcept {
        const uint64_t ab = foldMultiply(a ^ k0, b ^ k1);
        const uint64_t abcd = foldMultiply(ab ^ c ^ k1, d ^ k0);
        return foldMultiply(abcd ^ k0, e ^ k1);
    }
    uint64_t operator()(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e,
                        uint64_t f) const noexcept {
        return foldMultiply((*this)(a, b, c, d, e) ^ k1, f ^ k0);
    }
};

// A seed for a new handle's tables that no input can predict. The library reads no files, so
// it is not taken from the system's random source but mixed from what differs between handles
// and runs: the owner's address (randomised by the loader), a steady clock in nanoseconds and a
// count of the seeds drawn in the process.
uint64_t drawHashSeed(const void* owner) noexcept;

}  // namespace wexlor

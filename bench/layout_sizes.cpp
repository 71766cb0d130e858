// Prints the sizes of the objects that a held record and an open collation entry consist of,
// to explain the heap figures of the memory benchmarks. Links the library's internal archive.
#include <cstdio>
#include <map>

#include "api/preprocessing_context.h"
#include "frames/ethernet_container.h"
#include "frames/record_pool.h"
#include "pipeline/collation_entry.h"
#include "pipeline/ipv4_fragment_key.h"
#include "pipeline/tp_segment_key.h"

namespace {

// The heap chunk glibc's malloc hands out for a request: 8 bytes of size field, rounded up to
// a multiple of 16, at least 32.
std::size_t mallocChunk(std::size_t request) {
    const std::size_t chunk = (request + 8 + 15) & ~std::size_t{15};
    return chunk < 32 ? 32 : chunk;
}

// The block a handle's record pool takes for a request: its 16-byte prefix added, rounded up
// to the pool's 16-byte size classes.
std::size_t poolBlock(std::size_t request) {
    constexpr std::size_t granule = wexlor::RecordPool::kGranule;
    return (request + granule + granule - 1) / granule * granule;
}

// A node of a libstdc++ std::map: three pointers and a colour, then the value.
template <class Value>
std::size_t mapNode() {
    return 32 + sizeof(Value);
}

}  // namespace

int main() {
    using wexlor::EthernetContainer;
    std::printf("sizeof(EthernetContainer)            %zu\n", sizeof(EthernetContainer));
    for (const std::size_t frame : {64u, 70u, 82u, 1518u}) {
        const std::size_t block = poolBlock(sizeof(EthernetContainer) + frame);
        std::printf("  pool block with a %4zu-byte frame   %zu (malloc chunk %zu)\n", frame, block,
                    mallocChunk(block));
    }
    std::printf("sizeof(OutputQueue)                  %zu\n", sizeof(wexlor::OutputQueue));
    std::printf("sizeof(CollationEntry)               %zu\n", sizeof(wexlor::CollationEntry));
    using IpNode = std::pair<const wexlor::IpFragmentKey, wexlor::CollationEntry>;
    using TpNode = std::pair<const wexlor::TpSegmentKey, wexlor::CollationEntry>;
    using PieceNode = std::pair<const uint32_t, wexlor::Piece>;
    std::printf("ipFragmentTable node                 %zu (malloc chunk %zu)\n", mapNode<IpNode>(),
                mallocChunk(mapNode<IpNode>()));
    std::printf("tpSegmentTable node                  %zu (malloc chunk %zu)\n", mapNode<TpNode>(),
                mallocChunk(mapNode<TpNode>()));
    std::printf("PieceMap node                        %zu (malloc chunk %zu)\n", mapNode<PieceNode>(),
                mallocChunk(mapNode<PieceNode>()));
    std::printf("sizeof(PreprocessingContext)         %zu\n", sizeof(wexlor::PreprocessingContext));
    return 0;
}

// Prints the sizes of what a held record and an open collation entry consist of, to explain the
// heap figures of the memory benchmarks. Links the library's internal archive.
#include <cstdio>

#include "api/preprocessing_context.h"
#include "pipeline/collation_table.h"
#include "pipeline/ipv4_fragment_key.h"
#include "pipeline/output_queue.h"
#include "pipeline/record_arena.h"
#include "pipeline/tp_segment_key.h"

int main() {
    std::printf("arena chunk                          %zu bytes\n",
                wexlor::RecordArena::kChunkSize);
    for (const std::size_t frame : {64u, 70u, 82u, 1518u}) {
        std::printf("  stored record, %4zu-byte frame     %zu\n", frame,
                    wexlor::RecordArena::storedSize(48 + frame));
    }
    std::printf("index entry (OutputQueue::Entry)     %zu\n", sizeof(wexlor::OutputQueue::Entry));
    std::printf("piece                                %zu\n", sizeof(wexlor::Piece));
    std::printf("collation entry (4 pieces inline)    %zu\n", sizeof(wexlor::CollationEntry));
    std::printf("mode 3 table slot                    %zu\n",
                sizeof(wexlor::CollationTable<wexlor::IpFragmentKey>::Slot));
    std::printf("mode 1 table slot                    %zu\n",
                sizeof(wexlor::CollationTable<wexlor::TpSegmentKey>::Slot));
    std::printf("handle (PreprocessingContext)        %zu\n", sizeof(wexlor::PreprocessingContext));
    return 0;
}

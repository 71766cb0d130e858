// Where a unit stands in a file's order: the timestamp of its first record, then an arrival
// number (a frame's own; a collated group's largest, that of the piece that completed it), so
// that units of equal time keep the order in which they became known. Keys of different units
// differ, as every frame has an arrival number of its own.
#pragma once

#include <cstdint>

namespace wexlor_cli {

struct UnitKey {
    uint64_t timestamp = 0;
    uint64_t arrival = 0;
    bool operator<(const UnitKey& other) const {
        return timestamp != other.timestamp ? timestamp < other.timestamp : arrival < other.arrival;
    }
};

}  // namespace wexlor_cli

// Where a frame stands in the output: its timestamp, then its arrival number, so that frames of
// equal time keep the order in which they came.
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

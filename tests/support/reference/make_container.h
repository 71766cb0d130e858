// The container of a record by kind: 0 a BaseContainer, 3 an EthernetContainer, 8 a
// SOMEIPContainer.
#pragma once

#include <cstdint>
#include <memory>

#include "support/reference/base_container.h"

namespace wexlor {

inline constexpr uint8_t kBaseContainerKind = 0;
inline constexpr uint8_t kEthernetContainerKind = 3;
inline constexpr uint8_t kSomeIpContainerKind = 8;

// A container of the given kind for the record at `record`, whose header and dataLength frame
// bytes must lie in readable memory (only the header for an end-of-stream record of kind 3,
// whose frame bytes are not kept). An unknown kind gives no container.
std::unique_ptr<BaseContainer> makeContainer(const uint8_t* record, uint8_t kind, bool ownsCopy);

}  // namespace wexlor

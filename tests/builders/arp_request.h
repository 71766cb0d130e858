// An ARP request, the layer-3 bytes of a frame that is neither IPv4 nor IPv6.
#pragma once

#include "builders/bytes.h"

namespace wexlor::builders {

// An ARP request (28 bytes) from 198.51.100.1 for 198.51.100.2.
Bytes arpRequest();

}  // namespace wexlor::builders

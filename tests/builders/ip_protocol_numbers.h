// The IP protocol numbers (IPv4 Protocol, IPv6 Next Header) that test frames carry.
#pragma once

#include <cstdint>

namespace wexlor::builders {

inline constexpr uint8_t kProtocolTcp = 6;
inline constexpr uint8_t kProtocolUdp = 17;
inline constexpr uint8_t kProtocolAuthHeader = 51;

}  // namespace wexlor::builders

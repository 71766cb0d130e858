// Records of frames that carry one SOME/IP message over UDP, over IPv4 or IPv6.
#pragma once

#include <cstdint>

#include "builders/bytes.h"
#include "builders/ipv4_packet.h"
#include "builders/someip_message.h"

namespace wexlor::builders {

// A record of an Ethernet / IPv4 / UDP frame whose UDP payload is the message of fields.
Bytes someIpRecord(uint64_t timestamp, const SomeIpSpec& fields, const Ipv4Spec& ip = {},
                   uint32_t recordFlags = 0);
// The same over IPv6.
Bytes someIpIpv6Record(uint64_t timestamp, const SomeIpSpec& fields);

}  // namespace wexlor::builders

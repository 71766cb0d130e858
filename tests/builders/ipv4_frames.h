// Whole Ethernet frames that carry IPv4: one UDP datagram, or the fragments of one datagram.
#pragma once

#include <cstdint>
#include <vector>

#include "builders/bytes.h"
#include "builders/ethernet_frame.h"
#include "builders/ipv4_packet.h"
#include "builders/udp_datagram.h"

namespace wexlor::builders {

// Ethernet / IPv4 / UDP with the given UDP payload.
Bytes ipv4UdpFrame(const Bytes& udpPayload, const Ipv4Spec& ip = {}, const UdpSpec& udp = {},
                   const EthernetSpec& ethernet = {});

// The fragments of one IPv4 datagram whose payload (the bytes behind the IPv4 header) is
// ipPayload, each carrying fragmentSize payload bytes (a multiple of 8) except the last, in
// offset order. ip gives the common fields; its offset and MF are set per fragment.
std::vector<Bytes> ipv4Fragments(const Bytes& ipPayload, uint32_t fragmentSize,
                                 const Ipv4Spec& ip = {}, const EthernetSpec& ethernet = {});
// One fragment: ip with fragmentOffset and moreFragments as given, around the payload bytes.
Bytes ipv4Fragment(const Bytes& fragmentPayload, uint32_t offset, bool moreFragments,
                   Ipv4Spec ip = {}, const EthernetSpec& ethernet = {});

}  // namespace wexlor::builders

// Ethernet frames around layer-3 bytes: with or without an 802.1Q tag or an 802.1ad service tag
// in front of one, padded to the minimum size and with a frame check sequence when asked.
// Destination 02:00:00:00:00:01, source 02:00:00:00:00:02. And an ARP request, the layer-3 bytes
// of a frame that is neither IPv4 nor IPv6.
#pragma once

#include <cstdint>
#include <optional>

#include "builders/bytes.h"

namespace wexlor::builders {

inline constexpr uint16_t kEtherTypeIpv4Value = 0x0800;
inline constexpr uint16_t kEtherTypeIpv6Value = 0x86DD;
inline constexpr uint16_t kEtherTypeArpValue = 0x0806;

enum class Tagging {
    kNone,
    kVlan,         // one 802.1Q tag (0x8100)
    kServiceVlan,  // an 802.1ad service tag (0x88A8) followed by an 802.1Q customer tag
};

struct EthernetSpec {
    Tagging tagging = Tagging::kNone;
    uint16_t vlanId = 10;         // the 802.1Q tag, or the customer tag behind a service tag
    uint16_t serviceVlanId = 20;  // the 802.1ad service tag
    bool padToMinimum = false;    // fill with zero bytes up to 60 bytes (before any FCS)
    bool fcs = false;             // append the frame's CRC-32 as its frame check sequence
};

// An Ethernet frame around the layer-3 bytes l3.
Bytes encapsulate(uint16_t etherType, const Bytes& l3, const EthernetSpec& ethernet = {});

// An untagged Ethernet frame, or one behind one 802.1Q tag with VLAN id `vlan` when given.
Bytes ethernetFrame(uint16_t etherType, const Bytes& payload, std::optional<uint16_t> vlan = {});

// An ARP request (28 bytes) from 198.51.100.1 for 198.51.100.2.
Bytes arpRequest();

}  // namespace wexlor::builders

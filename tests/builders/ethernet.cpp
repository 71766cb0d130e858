/*
 * Builds Ethernet frames for test inputs from fixed addresses, optional tags, an EtherType and the
 * caller's layer-3 bytes. encapsulate does the work, and ethernetFrame merely turns an optional
 * VLAN ID into its settings. Fill must precede the FCS, because the checksum covers every byte
 * before it. arpRequest returns layer-3 bytes that still need encapsulate around them.
 */
#include "builders/ethernet.h"

namespace wexlor::builders {
namespace {

uint32_t crc32(const Bytes& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (const uint8_t byte : data) {
        crc ^= byte;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace

Bytes encapsulate(uint16_t etherType, const Bytes& l3, const EthernetSpec& ethernet) {
    Bytes frame = {0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0x02};
    // kServiceVlan passes this test and the next, giving the outer and then the inner tag, 8 bytes
    // in all; kVlan adds 4.
    if (ethernet.tagging == Tagging::kServiceVlan) {
        appendBe16(frame, 0x88A8);
        appendBe16(frame, ethernet.serviceVlanId);
    }
    if (ethernet.tagging != Tagging::kNone) {
        appendBe16(frame, 0x8100);
        appendBe16(frame, ethernet.vlanId);
    }
    appendBe16(frame, etherType);
    append(frame, l3);
    // 60 leaves out the 4 FCS bytes. An untagged ARP request has 14 + 28 = 42 bytes and gets 18 of
    // fill.
    if (ethernet.padToMinimum && frame.size() < 60) frame.resize(60, 0);
    if (ethernet.fcs) {
        // The FCS goes on the wire least significant byte first.
        const uint32_t fcs = crc32(frame);
        for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(fcs >> (8 * i)));
    }
    return frame;
}

Bytes ethernetFrame(uint16_t etherType, const Bytes& payload, std::optional<uint16_t> vlan) {
    EthernetSpec ethernet;
    if (vlan) {
        ethernet.tagging = Tagging::kVlan;
        ethernet.vlanId = *vlan;
    }
    return encapsulate(etherType, payload, ethernet);
}

Bytes arpRequest() {
    Bytes arp;
    appendBe16(arp, 1);       // Ethernet
    appendBe16(arp, 0x0800);  // IPv4
    arp.push_back(6);
    arp.push_back(4);
    appendBe16(arp, 1);  // request
    append(arp, {0x02, 0, 0, 0, 0, 0x02, 198, 51, 100, 1});
    // The target's hardware address is zero, being what the request asks for.
    append(arp, {0, 0, 0, 0, 0, 0, 198, 51, 100, 2});
    return arp;
}

}  // namespace wexlor::builders

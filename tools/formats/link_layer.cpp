/*
 * Decides how a captured record is presented as an Ethernet frame, and builds the 14-byte header
 * for those that need one. The choice follows the link type and, for some types, the captured
 * bytes; a record too short to give its protocol falls back to the wrapped form rather than
 * failing. No state is kept between calls.
 */
#include "formats/link_layer.h"

namespace wexlor_cli {
namespace {

constexpr uint32_t kSllHeaderSize = 16;   // protocol at offset 14
constexpr uint32_t kSll2HeaderSize = 20;  // protocol at offset 0
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kEtherTypeIpv6 = 0x86DD;

uint16_t loadBigEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

LinkFraming wrapped() { return {LinkWrap::kPrefixed, kWrappedEtherType, 0}; }

}  // namespace

LinkFraming frameFor(bool isPacket, int encap, const uint8_t* bytes, uint32_t length) {
    if (!isPacket) return wrapped();
    switch (encap) {
        case WTAP_ENCAP_ETHERNET:
            return {};
        case WTAP_ENCAP_SLL:
            // Checked before the load, which reads offsets 14 and 15, so a truncated record is not
            // read past its end.
            if (length < kSllHeaderSize) return wrapped();
            return {LinkWrap::kHeaderReplaced, loadBigEndian16(bytes + 14), kSllHeaderSize};
        case WTAP_ENCAP_SLL2:
            if (length < kSll2HeaderSize) return wrapped();
            return {LinkWrap::kHeaderReplaced, loadBigEndian16(bytes), kSll2HeaderSize};
        case WTAP_ENCAP_RAW_IP4:
            return {LinkWrap::kPrefixed, kEtherTypeIpv4, 0};
        case WTAP_ENCAP_RAW_IP6:
            return {LinkWrap::kPrefixed, kEtherTypeIpv6, 0};
        case WTAP_ENCAP_RAW_IP:
            // The version in the first nibble tells IPv4 from IPv6.
            if (length >= 1 && bytes[0] >> 4 == 4) return {LinkWrap::kPrefixed, kEtherTypeIpv4, 0};
            // A first byte of 0x60 shifts down to 6. An empty record, or any other version, ends
            // up wrapped.
            if (length >= 1 && bytes[0] >> 4 == 6) return {LinkWrap::kPrefixed, kEtherTypeIpv6, 0};
            return wrapped();
        default:
            return wrapped();
    }
}

// `into` must have room for 14 bytes. The EtherType goes in high byte first: 0x86DD is stored as
// 86, then DD.
void writeSyntheticHeader(uint8_t* into, uint16_t etherType) {
    // Destination 02:00:00:00:00:01, source 02:00:00:00:00:02: locally administered.
    static const uint8_t kAddresses[12] = {2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2};
    for (int i = 0; i < 12; ++i) into[i] = kAddresses[i];
    into[12] = static_cast<uint8_t>(etherType >> 8);
    into[13] = static_cast<uint8_t>(etherType);
}

}  // namespace wexlor_cli

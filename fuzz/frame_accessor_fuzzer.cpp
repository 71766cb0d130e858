// Property: for any frame bytes, the frame views (locateLayer3 and IpView) read no byte outside
// the frame, and
// - the layout is the one the Ethernet header gives: the outer EtherType, the EtherType behind
//   one 802.1Q tag or an 802.1ad and a customer tag, and layer-3 bytes that start behind them
//   and end before the FCS, none at all when the tags or the FCS do not fit;
// - whenever the frame holds the header a query reads, the answer is that header's field, and
//   where it does not, the query answers 0, false or "absent";
// - every position handed out (transport header, UDP header and payload) lies within the
//   layer-3 bytes, and the UDP payload is the one the UDP Length gives, or reported cut short;
// - the IPv4 fragment payload length follows the padding rule of a minimum-size frame.
//
// Input: one control byte, then the frame bytes.
//   bit 0: the frame ends with an FCS (frameKind 0; else 3)
//   bit 2: the record is an end-of-stream record, which has no layer-3 bytes
//   other bits: unused
#include <cstdint>
#include <cstring>
#include <memory>

#include "frames/byte_order.h"
#include "frames/frame_layout.h"
#include "frames/ip_view.h"
#include "fuzz_check.h"

namespace {

using wexlor::FrameLayout;
using wexlor::IpLayout;
using wexlor::IpView;
using wexlor::loadBigEndian16;
using wexlor::UdpPayload;

// The layout by the rule above, worked out without the library.
FrameLayout expectedLayout(const uint8_t* frame, uint32_t length, bool fcs) {
    FrameLayout layout;
    layout.l3Offset = length;
    if (length < 14) return layout;
    layout.etherType = loadBigEndian16(frame + 12);
    layout.effectiveEtherType = layout.etherType;
    layout.l3Offset = 14;
    if (layout.etherType == 0x8100 || layout.etherType == 0x88A8) {
        const uint32_t tagged = layout.etherType == 0x8100 ? 18 : 22;
        if (length < tagged) {
            layout.l3Offset = length;
            return layout;
        }
        layout.effectiveEtherType = loadBigEndian16(frame + tagged - 2);
        layout.tags = layout.etherType == 0x8100 ? 1 : 2;
        layout.l3Offset = tagged;
    }
    const uint64_t behind = length - layout.l3Offset;
    const uint64_t fcsBytes = fcs ? 4 : 0;
    layout.l3Length = behind > fcsBytes ? behind - fcsBytes : 0;
    return layout;
}

void checkLayout(const FrameLayout& got, const FrameLayout& want) {
    FUZZ_CHECK(got.etherType == want.etherType, "the outer EtherType");
    FUZZ_CHECK(got.effectiveEtherType == want.effectiveEtherType, "the EtherType behind the tags");
    FUZZ_CHECK(got.tags == want.tags, "the number of tags");
    FUZZ_CHECK(got.l3Offset == want.l3Offset, "where the layer-3 bytes start");
    FUZZ_CHECK(got.l3Length == want.l3Length, "the layer-3 bytes, FCS excluded");
}

void checkQueries(const IpView& ip, const FrameLayout& layout, uint32_t length, bool fcs) {
    const uint8_t* const l3 = ip.l3();
    const uint64_t l3Length = ip.l3Length();
    const bool ipv4 = layout.effectiveEtherType == 0x0800;
    const bool ipv6 = layout.effectiveEtherType == 0x86DD;
    FUZZ_CHECK(ip.isIp() == (ipv4 || ipv6) && ip.isIpv4() == ipv4, "the IP kind");
    const uint64_t ihlBytes = l3Length >= 1 ? uint64_t{static_cast<uint8_t>(l3[0] & 0x0F)} * 4 : 0;
    const bool ipv4Readable = ipv4 && l3Length >= 20 && ihlBytes >= 20 && ihlBytes <= l3Length;
    const bool ipv6Readable = ipv6 && l3Length >= 40;
    FUZZ_CHECK(ip.ipv4HeaderSize() == (ipv4Readable ? ihlBytes : 0), "ipv4HeaderSize");

    const uint16_t flagsAndOffset = ipv4Readable ? loadBigEndian16(l3 + 6) : 0;
    FUZZ_CHECK(ip.ipv4FlagsAndOffset() == flagsAndOffset, "the flags and fragment offset");
    FUZZ_CHECK(ip.ipv4Identification() == (ipv4Readable ? loadBigEndian16(l3 + 4) : 0),
               "the identification");
    FUZZ_CHECK(ip.ipv4Protocol() == (ipv4Readable ? l3[9] : 0), "the IPv4 protocol");
    FUZZ_CHECK(ip.fragmentOffset() == uint32_t{static_cast<uint16_t>(flagsAndOffset & 0x1FFF)} * 8u,
               "the fragment offset");
    FUZZ_CHECK(ip.moreFragments() == ((flagsAndOffset & 0x2000) != 0), "MF");
    FUZZ_CHECK(ip.dontFragment() == ((flagsAndOffset & 0x4000) != 0), "DF");
    FUZZ_CHECK(ip.isFragment() == (ip.moreFragments() || ip.fragmentOffset() != 0),
               "a fragment has MF or a non-zero offset");
    const auto source = ip.ipv4Source();
    const auto destination = ip.ipv4Destination();
    const uint8_t zeros[4] = {};
    FUZZ_CHECK(std::memcmp(source.data(), ipv4Readable ? l3 + 12 : zeros, 4) == 0 &&
                   std::memcmp(destination.data(), ipv4Readable ? l3 + 16 : zeros, 4) == 0,
               "the addresses");
    FUZZ_CHECK(ip.ipv4SourceWord() == (ipv4Readable ? wexlor::loadBigEndian32(l3 + 12) : 0) &&
                   ip.ipv4DestinationWord() == (ipv4Readable ? wexlor::loadBigEndian32(l3 + 16) : 0),
               "the address words");

    for (const bool skip : {false, true}) {
        const IpLayout got = ip.layout(skip);
        if (!ipv4Readable && !ipv6Readable) {
            FUZZ_CHECK(!got.readable && got.protocol == 0 && got.payloadLength == 0,
                       "no IP header to read");
            continue;
        }
        const uint64_t header = ipv4Readable ? ihlBytes : 40;
        const uint8_t own = l3[ipv4Readable ? 9 : 6];
        const uint64_t payload = ipv4Readable ? l3Length - ihlBytes : loadBigEndian16(l3 + 4);
        if (!skip || own != 51) {
            FUZZ_CHECK(got.readable && got.protocol == own && got.transportOffset == header &&
                           got.payloadLength == payload,
                       "the IP header's protocol, payload and transport header");
            continue;
        }
        // Past one AH the answers follow its two first bytes, if it lies within the frame.
        const bool ahFits =
            l3Length >= header + 2 && uint64_t{l3[header + 1]} * 4 + 8 <= l3Length - header;
        if (!ahFits) {
            FUZZ_CHECK(!got.readable, "an AH that runs past the frame");
            continue;
        }
        const uint64_t ahSize = uint64_t{l3[header + 1]} * 4 + 8;
        FUZZ_CHECK(got.readable && got.protocol == l3[header] &&
                       got.transportOffset == header + ahSize &&
                       got.payloadLength == (payload > ahSize ? payload - ahSize : 0),
                   "the protocol, payload and transport header past an AH");
    }

    const IpLayout past = ip.layout(true);
    const bool udp = past.readable && past.protocol == 17 && past.transportOffset + 8 <= l3Length;
    const uint64_t udpOffset = ip.udpHeaderOffset();
    FUZZ_CHECK(udpOffset == (udp ? past.transportOffset : 0), "the UDP header");
    const UdpPayload payload = ip.udpPayload();
    if (!udp) {
        FUZZ_CHECK(payload.state == UdpPayload::State::kNoUdp && payload.bytes == nullptr,
                   "no UDP payload without a UDP header");
    } else {
        const uint16_t udpLength = loadBigEndian16(l3 + udpOffset + 4);
        FUZZ_CHECK(payload.udpOffset == udpOffset && payload.udpLength == udpLength,
                   "the UDP header and its Length");
        const uint64_t present = l3Length - udpOffset - 8;
        if (udpLength <= 8) {
            FUZZ_CHECK(payload.state == UdpPayload::State::kEmpty, "an empty datagram");
        } else if (uint64_t{udpLength} - 8 > present) {
            FUZZ_CHECK(payload.state == UdpPayload::State::kCutShort, "a datagram cut short");
        } else {
            FUZZ_CHECK(payload.state == UdpPayload::State::kPresent &&
                           payload.bytes == l3 + udpOffset + 8 && payload.size == udpLength - 8u,
                       "the UDP payload the UDP Length gives");
        }
    }

    uint64_t fragmentPayload = 0;
    if (ipv4Readable) {
        fragmentPayload = l3Length - ihlBytes;
        const uint64_t withoutFcs = fcs ? (length > 4 ? length - 4 : 0) : length;
        const uint64_t totalLength = loadBigEndian16(l3 + 2);
        if (withoutFcs <= 60 + 4 * uint64_t{layout.tags} && totalLength >= ihlBytes &&
            totalLength < l3Length) {
            fragmentPayload = totalLength - ihlBytes;
        }
    }
    FUZZ_CHECK(ip.ipv4FragmentPayloadLength() == fragmentPayload, "the fragment payload length");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const auto length = static_cast<uint32_t>(size - 1);
    const bool fcs = (control & 1) != 0;
    const bool endOfStream = (control & 4) != 0;
    // An exact-size copy of the frame, so that any read past it is caught.
    const std::unique_ptr<uint8_t[]> frame(new uint8_t[length == 0 ? 1 : length]);
    if (length != 0) std::memcpy(frame.get(), data + 1, length);

    const FrameLayout layout = wexlor::locateLayer3(frame.get(), length, fcs, endOfStream);
    if (endOfStream) {
        FUZZ_CHECK(layout.etherType == 0 && layout.l3Offset == 0 && layout.l3Length == 0,
                   "an end-of-stream record has no frame to analyse");
        return 0;
    }
    checkLayout(layout, expectedLayout(frame.get(), length, fcs));
    checkQueries(IpView(frame.get(), length, fcs, layout), layout, length, fcs);
    return 0;
}

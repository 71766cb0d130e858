// Property: for any frame bytes, the frame views (locateLayer3 and IpView) read no byte outside
// the frame and answer as the harness's own reading of the frame (frame_oracle.h) does:
// - the layout is the one the Ethernet header gives: the outer EtherType, the EtherType behind
//   one 802.1Q tag or an 802.1ad and a customer tag, and layer-3 bytes that start behind them
//   and end before the FCS, none at all when the tags or the FCS do not fit;
// - whenever the frame holds the header a query reads, the answer is that header's field, and
//   where it does not, the query answers 0, false or "absent";
// - the UDP header is found past one AH, and the UDP payload is the one the UDP Length gives, or
//   is reported cut short;
// - the IPv4 fragment payload length follows the padding rule of a minimum-size frame;
// - the IPv6 addresses are those of a whole fixed header, and an IPv6 Fragment header is found
//   exactly when the chain in front of it and the Payload Length follow the rules, with its
//   fields and a payload that ends where the Payload Length does.
//
// Input: one control byte, then the frame bytes.
//   bit 0: the frame ends with an FCS (frameKind 0; else 3)
//   bit 2: the record is an end-of-stream record, which has no layer-3 bytes
//   other bits: unused
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "frame_oracle.h"
#include "frames/frame_layout.h"
#include "frames/ip_view.h"
#include "frames/ipv6_fragment_view.h"
#include "fuzz_check.h"

namespace {

namespace oracle = wexlor::fuzz::oracle;
using wexlor::FrameLayout;
using wexlor::IpLayout;
using wexlor::Ipv6Address;
using wexlor::Ipv6Fragment;
using wexlor::IpView;
using wexlor::UdpPayload;

uint32_t word(const std::array<uint8_t, 4>& a) { return oracle::be32(a.data()); }

void checkLayout(const FrameLayout& got, const oracle::Layer3& want) {
    FUZZ_CHECK(got.etherType == want.outerEtherType, "the outer EtherType");
    FUZZ_CHECK(got.effectiveEtherType == want.etherType, "the EtherType behind the tags");
    FUZZ_CHECK(got.tags == want.tags, "the number of tags");
    FUZZ_CHECK(got.l3Offset == want.offset, "where the layer-3 bytes start");
    FUZZ_CHECK(got.l3Length == want.length, "the layer-3 bytes, FCS excluded");
}

void checkIpv4(const IpView& ip, const std::optional<oracle::Ipv4>& want) {
    FUZZ_CHECK(ip.ipv4HeaderSize() == (want ? want->headerSize : 0), "ipv4HeaderSize");
    if (!want) {
        FUZZ_CHECK(ip.ipv4FlagsAndOffset() == 0 && ip.ipv4Identification() == 0 &&
                       ip.ipv4Protocol() == 0 && ip.ipv4SourceWord() == 0 &&
                       ip.ipv4DestinationWord() == 0 && word(ip.ipv4Source()) == 0 &&
                       word(ip.ipv4Destination()) == 0 && !ip.isFragment() &&
                       ip.ipv4FragmentPayloadLength() == 0,
                   "no IPv4 header: every IPv4 query answers 0");
        return;
    }
    const wexlor::builders::Ipv4Spec& f = want->fields;
    FUZZ_CHECK(ip.ipv4Identification() == f.identification, "the identification");
    FUZZ_CHECK(ip.ipv4Protocol() == f.protocol, "the IPv4 protocol");
    FUZZ_CHECK(ip.fragmentOffset() == f.fragmentOffset, "the fragment offset");
    FUZZ_CHECK(ip.moreFragments() == f.moreFragments && ip.dontFragment() == f.dontFragment,
               "MF and DF");
    FUZZ_CHECK(ip.isFragment() == oracle::isFragment(*want), "a fragment");
    FUZZ_CHECK(ip.ipv4Source() == f.source && ip.ipv4Destination() == f.destination,
               "the addresses");
    FUZZ_CHECK(
        ip.ipv4SourceWord() == word(f.source) && ip.ipv4DestinationWord() == word(f.destination),
        "the address words");
}

void checkTransport(const IpView& ip, const oracle::Layer3& l3) {
    for (const bool skip : {false, true}) {
        const IpLayout got = ip.layout(skip);
        const std::optional<oracle::Transport> want = oracle::transportOf(l3, skip);
        if (!want) {
            FUZZ_CHECK(!got.readable && got.protocol == 0 && got.payloadLength == 0,
                       "no IP header (or AH) to read");
            continue;
        }
        FUZZ_CHECK(got.readable && got.protocol == want->protocol &&
                       got.transportOffset == want->offset &&
                       got.payloadLength == want->payloadLength,
                   "the protocol, payload and transport header");
    }
}

void checkUdp(const IpView& ip, const oracle::Layer3& l3) {
    const std::optional<oracle::Udp> want = oracle::udpOf(l3);
    FUZZ_CHECK(ip.udpHeaderOffset() == (want ? want->offset : 0), "the UDP header");
    const UdpPayload got = ip.udpPayload();
    if (!want) {
        FUZZ_CHECK(got.state == UdpPayload::State::kNoUdp && got.bytes == nullptr,
                   "no UDP payload without a UDP header");
        return;
    }
    const uint16_t length = *want->fields.length;
    FUZZ_CHECK(got.udpOffset == want->offset && got.udpLength == length,
               "the UDP header and its Length");
    if (length <= 8) {
        FUZZ_CHECK(got.state == UdpPayload::State::kEmpty, "an empty datagram");
    } else if (uint64_t{length} - 8 > l3.length - want->offset - 8) {
        FUZZ_CHECK(got.state == UdpPayload::State::kCutShort, "a datagram cut short");
    } else {
        FUZZ_CHECK(got.state == UdpPayload::State::kPresent &&
                       got.bytes == l3.bytes + want->offset + 8 && got.size == length - 8u,
                   "the UDP payload the UDP Length gives");
    }
}

Ipv6Address addressOf(const std::array<uint8_t, 16>& a) {
    return {uint64_t{oracle::be32(a.data())} << 32 | oracle::be32(a.data() + 4),
            uint64_t{oracle::be32(a.data() + 8)} << 32 | oracle::be32(a.data() + 12)};
}

void checkIpv6(const IpView& ip, const oracle::Layer3& l3) {
    const bool header = l3.etherType == 0x86DD && l3.length >= 40;
    FUZZ_CHECK(ip.hasIpv6Header() == header, "a whole IPv6 header");
    if (header) {
        FUZZ_CHECK(ip.ipv6Source() == addressOf(oracle::ipv6AddressAt(l3.bytes + 8)) &&
                       ip.ipv6Destination() == addressOf(oracle::ipv6AddressAt(l3.bytes + 24)),
                   "the IPv6 addresses");
    } else {
        FUZZ_CHECK(ip.ipv6Source() == Ipv6Address{} && ip.ipv6Destination() == Ipv6Address{},
                   "no IPv6 header: the addresses read as zero");
    }
    const Ipv6Fragment got = wexlor::findIpv6Fragment(ip);
    const std::optional<oracle::Ipv6Fragment> want = oracle::ipv6FragmentOf(l3);
    FUZZ_CHECK(got.found == want.has_value(), "an IPv6 fragment");
    if (!want) return;
    FUZZ_CHECK(got.identification == want->fields.identification && got.offset == want->offset &&
                   got.moreFragments == want->more,
               "the Fragment header's fields");
    FUZZ_CHECK(got.headersBefore == want->fields.extensions.size(),
               "the extension headers in front of it");
    FUZZ_CHECK(got.payloadOffset == want->payloadOffset && got.payloadLength == want->payloadLength,
               "the fragment's payload");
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
    const oracle::Layer3 l3 = oracle::layer3Of(frame.get(), length, fcs);
    checkLayout(layout, l3);
    const IpView ip(frame.get(), length, fcs, layout);
    FUZZ_CHECK(ip.l3() == l3.bytes && ip.l3Length() == l3.length, "the view's layer-3 bytes");
    FUZZ_CHECK(ip.isIp() == (l3.etherType == 0x0800 || l3.etherType == 0x86DD) &&
                   ip.isIpv4() == (l3.etherType == 0x0800),
               "the IP kind");
    const std::optional<oracle::Ipv4> ipv4 = oracle::ipv4Of(l3);
    checkIpv4(ip, ipv4);
    if (ipv4) {
        FUZZ_CHECK(
            ip.ipv4FragmentPayloadLength() == oracle::fragmentPayloadLength(*ipv4, l3, length, fcs),
            "the fragment payload length");
    }
    checkTransport(ip, l3);
    checkUdp(ip, l3);
    checkIpv6(ip, l3);
    return 0;
}

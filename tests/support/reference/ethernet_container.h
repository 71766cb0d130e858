// A frame record whose frame bytes are an Ethernet frame, in the reference adapter.
//
// The Ethernet header is analysed once, when the container is made, by locateLayer3: the
// EtherType behind the VLAN tags, where the layer-3 packet starts and how many bytes it has (FCS
// excluded). Every header accessor is an IpView query over that layout; what the adapter adds
// is the accessors' interface: std::runtime_error with a fixed message for a frame of the wrong
// kind, and SOME/IP messages with copied payloads. None of them reads outside
// [l3Start, l3Start + l3Length).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "frames/frame_layout.h"
#include "frames/ip_view.h"
#include "support/reference/base_container.h"

namespace wexlor {

struct SomeIpMessage;

class EthernetContainer final : public BaseContainer {
public:
    // A container with its own copy (ownsCopy) of the record's dataLength frame bytes, or
    // referring to them.
    static std::unique_ptr<EthernetContainer> create(const FrameRecordHeader& header,
                                                     const uint8_t* frameBytes, bool ownsCopy);
    // An end-of-stream record: it keeps its header only, since nothing reads its frame bytes.
    static std::unique_ptr<EthernetContainer> createEndOfStream(const FrameRecordHeader& header);
    // An independent deep copy on the heap: header as it is now, its own frame bytes, derived
    // fields redone.
    std::unique_ptr<EthernetContainer> clone() const;

    uint32_t payloadLength() const noexcept override;
    const uint8_t* payloadBytes() const noexcept override;
    // Writes the output record at out and returns out + recordSize(). Never writes more than
    // recordSize() bytes; bytes between the frame's end and recordSize() are left untouched.
    uint8_t* serialize(uint8_t* out) const noexcept override;

    const std::array<uint8_t, 12>& macAddresses() const noexcept { return macAddresses_; }
    uint16_t etherType() const noexcept { return etherType_; }
    uint16_t effectiveEtherType() const noexcept { return effectiveEtherType_; }
    uint64_t l3Length() const noexcept { return l3Length_; }
    const uint8_t* l3Start() const noexcept { return l3Start_; }
    // The checked, non-throwing header queries that the accessors below wrap.
    IpView ipView() const noexcept {
        return IpView(frameData_, frameLength_, header_.hasFcs(), layout_);
    }

    // IP, AH and UDP header access.
    uint16_t getEtherType(bool effective) const noexcept {
        return effective ? effectiveEtherType_ : etherType_;
    }
    uint8_t getIpProtocol(bool skipAuthHeader) const;
    uint8_t getTransportProtocol(bool skipAuthHeader) const;
    uint64_t getIpPayloadLength(bool skipAuthHeader) const;
    uint16_t getIpv4Identification() const noexcept;
    std::array<uint8_t, 4> getIpv4DestinationAddress() const;
    std::array<uint8_t, 4> getIpv4SourceAddress() const;
    // The payload bytes of an IPv4 fragment, as a receiver counts them: every byte behind the
    // IPv4 header, except in a frame of the Ethernet minimum size whose Total Length is shorter
    // than the layer-3 bytes (the rest is fill). 0 for a frame without a readable IPv4 header.
    uint64_t getIpv4FragmentPayloadLength() const noexcept;
    uint32_t getFragmentOffset() const noexcept;
    bool isFragment() const noexcept;
    const uint8_t* getTransportHeader(bool skipAuthHeader) const;
    uint16_t getUdpLength() const;
    uint16_t getUdpSourcePort() const;
    const uint8_t* getUdpPayload() const;

    // The SOME/IP messages of the UDP payload.
    std::vector<SomeIpMessage> getSomeIpMessages() const;

private:
    EthernetContainer(const FrameRecordHeader& header, const uint8_t* frameBytes,
                      uint32_t frameLength, bool ownsCopy, uint8_t* storage) noexcept;
    EthernetContainer(const EthernetContainer& source, uint8_t* storage) noexcept;

    // Throw the error of the UDP accessors: "Container does not contain a valid IP frame" or
    // "Container does not contain a UDP frame".
    [[noreturn]] static void throwWithoutUdpHeader(const IpView& ip);
    // The UDP header's first byte, or the error above.
    static const uint8_t* udpHeader(const IpView& ip);

    void readEthernetHeader() noexcept;
    void locateLayer3() noexcept;

    std::array<uint8_t, 12> macAddresses_{};
    uint16_t etherType_ = 0;
    uint16_t effectiveEtherType_ = 0;
    uint64_t l3Length_ = 0;
    const uint8_t* l3Start_ = nullptr;
    FrameLayout layout_;
};

}  // namespace wexlor

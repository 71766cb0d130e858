// Building IP frames for tests: Ethernet with or without 802.1Q or 802.1ad tags, IPv4 and IPv6
// headers, an Authentication Header, UDP and TCP headers, and the fragments of an IPv4 datagram.
//
// Each layer is a function from its fields and the bytes it carries to its own bytes, so that
// tests compose exactly the frame they need. The builders themselves are in tests/builders.
#pragma once

#include "builders/arp_request.h"
#include "builders/authentication_header.h"
#include "builders/bytes.h"
#include "builders/ethernet_frame.h"
#include "builders/frame_record.h"
#include "builders/ip_protocol_numbers.h"
#include "builders/ipv4_frames.h"
#include "builders/ipv4_packet.h"
#include "builders/ipv6_packet.h"
#include "builders/tcp_segment.h"
#include "builders/udp_datagram.h"
#include "support/record_builder.h"

namespace wexlor::test {

using builders::kEtherTypeArpValue;
using builders::kEtherTypeIpv4Value;
using builders::kEtherTypeIpv6Value;
using builders::kProtocolAuthHeader;
using builders::kProtocolTcp;
using builders::kProtocolUdp;

using builders::EthernetSpec;
using builders::Ipv4Address;
using builders::Ipv4Spec;
using builders::Ipv6Spec;
using builders::Tagging;
using builders::UdpSpec;

using builders::arpRequest;
using builders::authHeader;
using builders::encapsulate;
using builders::frameRecordOf;
using builders::ipv4Fragment;
using builders::ipv4Fragments;
using builders::ipv4Packet;
using builders::ipv4UdpFrame;
using builders::ipv6Packet;
using builders::patternBytes;
using builders::tcpSegment;
using builders::udpDatagram;

}  // namespace wexlor::test

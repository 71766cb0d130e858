"""Frames and records for the tests, built with the sample capture's builders."""

import struct

import capture_builder as cb

SRC_MAC = "02:00:00:00:00:01"
DST_MAC = "02:00:00:00:00:02"
SRC_IP = "192.0.2.1"
DST_IP = "192.0.2.2"
PORT = 30490


def ethernet(ethertype, payload):
    """An unpadded frame, so that the library counts exactly the payload given."""
    return cb.ethernet(DST_MAC, SRC_MAC, ethertype, payload, pad=False)


def plain(number, size=60):
    """A frame of a local experimental EtherType that no collator takes; `number` in it."""
    return ethernet(0x88B5, struct.pack("!Q", number).ljust(size - 14, b"\xa5"))


def datagram_fragments(identification, payload_size=200, fragment_payload=64):
    """The frames of one IPv4 UDP datagram's fragments, in offset order."""
    payload = bytes((identification + i) & 0xFF for i in range(payload_size))
    transport = cb.udp(SRC_IP, DST_IP, PORT, PORT, payload)
    return [ethernet(cb.ETHERTYPE_IPV4, packet)
            for packet in cb.ipv4_fragments(SRC_IP, DST_IP, cb.IP_PROTO_UDP, transport,
                                            identification, fragment_payload)]


def udp_frame(payload):
    """A frame of one unfragmented IPv4 UDP datagram."""
    return ethernet(cb.ETHERTYPE_IPV4,
                    cb.ipv4(SRC_IP, DST_IP, cb.IP_PROTO_UDP,
                            cb.udp(SRC_IP, DST_IP, PORT, PORT, payload), 1))


def message_segments(session, method=0x8001, payload_size=96, segment_size=32):
    """The frames of one SOME/IP-TP message's segments, in offset order."""
    payload = bytes((session * 7 + i) & 0xFF for i in range(payload_size))
    return [udp_frame(segment)
            for segment in cb.someip_tp_segments(0x1234, method, 0x0007, session,
                                                 cb.SOMEIP_NOTIFICATION, payload,
                                                 segment_size)]


def someip_frame(session, payload=b"\x01\x02\x03\x04"):
    """A frame of one whole SOME/IP message (not a segment)."""
    return udp_frame(cb.someip(0x1234, 0x0001, 0x0007, session, cb.SOMEIP_NOTIFICATION,
                               payload))


SRC_IP6 = bytes.fromhex("20010db8000000000000000000000001")
DST_IP6 = bytes.fromhex("20010db8000000000000000000000002")


def ipv6(next_header, payload, source=SRC_IP6):
    """An IPv6 packet from `source` to 2001:db8::2."""
    return struct.pack("!IHBB", 0x60000000, len(payload), next_header, 64) + source + DST_IP6 \
        + payload


def ipv6_fragments(identification, payload_size=200, fragment_payload=64, hop_by_hop=False):
    """The frames of one IPv6 UDP datagram's fragments, in offset order, with a Hop-by-Hop
    Options header in front of each Fragment header when asked."""
    data = bytes((identification + i) & 0xFF for i in range(payload_size))
    transport = struct.pack("!HHHH", PORT, PORT, 8 + len(data), 0) + data
    out = []
    for offset in range(0, len(transport), fragment_payload):
        more = offset + fragment_payload < len(transport)
        fragment = struct.pack("!BBHI", 17, 0, offset | int(more), identification) \
            + transport[offset:offset + fragment_payload]
        if hop_by_hop:
            fragment = bytes([44, 0, 1, 4, 0, 0, 0, 0]) + fragment
        out.append(ethernet(0x86DD, ipv6(0 if hop_by_hop else 44, fragment)))
    return out


def ipv6_message_segments(session, source=SRC_IP6, payload_size=96, segment_size=32):
    """The frames of one SOME/IP-TP message's segments over IPv6 UDP, in offset order."""
    payload = bytes((session * 7 + i) & 0xFF for i in range(payload_size))
    return [ethernet(0x86DD, ipv6(17, struct.pack("!HHHH", PORT, PORT, 8 + len(segment), 0)
                                  + segment, source))
            for segment in cb.someip_tp_segments(0x1234, 0x8001, 0x0007, session,
                                                 cb.SOMEIP_NOTIFICATION, payload,
                                                 segment_size)]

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

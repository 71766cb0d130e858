"""Facts about single frames that the checks need, read straight from the frame bytes: whether
a frame is an IPv4 UDP fragment, a SOME/IP-TP segment, or a UDP datagram too short to carry a
SOME/IP message, and the offset of a fragment or segment."""

import struct

SOMEIP_HEADER = 16


def _ip_packet(frame, fcs=False):
    """(EtherType behind one VLAN tag, the bytes from the IP header on); (None, b"") for a
    frame too short for its Ethernet header."""
    end = len(frame) - (4 if fcs else 0)
    if end < 18:
        return None, b""
    ethertype = struct.unpack("!H", frame[12:14])[0]
    start = 14
    if ethertype == 0x8100:
        ethertype = struct.unpack("!H", frame[16:18])[0]
        start = 18
    return ethertype, frame[start:end]


def ipv4_udp(frame, fcs=False):
    """(header length, flags and offset word, UDP bytes) of an IPv4 UDP frame, else None."""
    ethertype, packet = _ip_packet(frame, fcs)
    if ethertype != 0x0800 or len(packet) < 20 or packet[9] != 17:
        return None
    header = (packet[0] & 0x0F) * 4
    return header, struct.unpack("!H", packet[6:8])[0], packet[header:]


def is_ipv4_udp_fragment(frame, fcs=False):
    facts = ipv4_udp(frame, fcs)
    return facts is not None and facts[1] & 0x4000 == 0 and facts[1] & 0x3FFF != 0


def fragment_offset(frame, fcs=False):
    return (ipv4_udp(frame, fcs)[1] & 0x1FFF) * 8


def someip_tp_offset(frame):
    """The byte offset of an unfragmented IPv4 UDP frame's first SOME/IP message when it is a
    SOME/IP-TP segment, else None."""
    facts = ipv4_udp(frame)
    if facts is None or facts[1] & 0x3FFF != 0:
        return None
    udp = facts[2]
    if len(udp) < 8 + SOMEIP_HEADER + 4:
        return None
    message = udp[8:]
    if message[12] != 1 or message[13] not in (1, 2) or not message[14] & 0x20:
        return None
    return (struct.unpack("!I", message[16:20])[0] >> 4) * 16


def is_udp_without_someip_message(frame):
    """An IPv4 UDP frame whose UDP Length field leaves less than a SOME/IP header of payload:
    the library refuses it in mode 1. A fragment at a non-zero offset carries no UDP header
    and is queued as it is."""
    facts = ipv4_udp(frame)
    if facts is None or facts[1] & 0x1FFF != 0 or len(facts[2]) < 8:
        return False
    udp = facts[2]
    udp_length = struct.unpack("!H", udp[4:6])[0]
    if udp_length <= 8:
        return True
    claimed, present = udp_length - 8, len(udp) - 8
    if claimed >= SOMEIP_HEADER:
        return False
    if claimed > present:
        raise ValueError("test traffic holds a frame whose UDP Length claims 1 to 15 payload "
                         "bytes more than it has; the library's answer to it is its own choice")
    return True

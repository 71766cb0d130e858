"""Building Ethernet frames (VLAN tags, IPv4 and its fragments, UDP, TCP, ARP, SOME/IP and
SOME/IP-TP) and writing and reading pcap and pcapng files.

Plain Python 3 with no dependencies, so that the sample capture and the end-to-end tests can
be rebuilt anywhere. Frames are bytes; a packet in a capture is a (timestamp_ns, frame) pair,
or (timestamp_ns, frame, wire_length) when the frame was cut short.
"""

import struct

ETHERTYPE_IPV4 = 0x0800
ETHERTYPE_ARP = 0x0806
ETHERTYPE_VLAN = 0x8100
IP_PROTO_TCP = 6
IP_PROTO_UDP = 17

LINKTYPE_ETHERNET = 1
MINIMUM_FRAME = 60  # Ethernet frames shorter than this are padded on the wire


def mac(text):
    return bytes(int(part, 16) for part in text.split(":"))


def ipv4_address(text):
    return bytes(int(part) for part in text.split("."))


def internet_checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (~total) & 0xFFFF


def crc32_fcs(frame):
    """The Ethernet frame check sequence as it stands on the wire (little-endian CRC-32)."""
    import zlib
    return struct.pack("<I", zlib.crc32(frame) & 0xFFFFFFFF)


def ethernet(dst, src, ethertype, payload, vlan=None, pad=True, fcs=False):
    """An Ethernet frame; with `vlan` an 802.1Q tag carries that VLAN id. Frames are padded to
    60 bytes as they are on the wire, and end with their FCS when `fcs` is set."""
    header = mac(dst) + mac(src)
    if vlan is not None:
        header += struct.pack("!HH", ETHERTYPE_VLAN, vlan & 0x0FFF)
    frame = header + struct.pack("!H", ethertype) + payload
    if pad and len(frame) < MINIMUM_FRAME:
        frame += bytes(MINIMUM_FRAME - len(frame))
    if fcs:
        frame += crc32_fcs(frame)
    return frame


def ipv4(src, dst, protocol, payload, identification, dont_fragment=False,
         more_fragments=False, fragment_offset=0, ttl=64):
    """An IPv4 packet; fragment_offset in bytes (a multiple of 8)."""
    assert fragment_offset % 8 == 0
    flags = (0x4000 if dont_fragment else 0) | (0x2000 if more_fragments else 0)
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), identification,
                         flags | (fragment_offset // 8), ttl, protocol, 0,
                         ipv4_address(src), ipv4_address(dst))
    checksum = internet_checksum(header)
    return header[:10] + struct.pack("!H", checksum) + header[12:] + payload


def udp(src, dst, source_port, destination_port, payload):
    """A UDP datagram (header and payload) with its checksum over the IPv4 pseudo-header."""
    length = 8 + len(payload)
    header = struct.pack("!HHHH", source_port, destination_port, length, 0)
    pseudo = ipv4_address(src) + ipv4_address(dst) + struct.pack("!BBH", 0, IP_PROTO_UDP, length)
    checksum = internet_checksum(pseudo + header + payload) or 0xFFFF
    return header[:6] + struct.pack("!H", checksum) + payload


def tcp(source_port, destination_port, sequence, payload, flags=0x18):
    """A TCP segment with a zero checksum (nothing here checks it)."""
    return struct.pack("!HHIIBBHHH", source_port, destination_port, sequence, 0, 0x50, flags,
                       65535, 0, 0) + payload


def arp_request(sender_mac, sender_ip, target_ip):
    return struct.pack("!HHBBH", 1, ETHERTYPE_IPV4, 6, 4, 1) + mac(sender_mac) + \
        ipv4_address(sender_ip) + bytes(6) + ipv4_address(target_ip)


def ipv4_fragments(src, dst, protocol, transport, identification, fragment_payload):
    """The IPv4 fragments of one datagram that carries `transport` (a UDP header and payload),
    in offset order; every fragment but the last carries `fragment_payload` bytes."""
    assert fragment_payload % 8 == 0 and len(transport) > fragment_payload
    packets = []
    for offset in range(0, len(transport), fragment_payload):
        piece = transport[offset:offset + fragment_payload]
        more = offset + fragment_payload < len(transport)
        packets.append(ipv4(src, dst, protocol, piece, identification,
                            more_fragments=more, fragment_offset=offset))
    return packets


SOMEIP_TP_FLAG = 0x20
SOMEIP_REQUEST = 0x00
SOMEIP_NOTIFICATION = 0x02
SOMEIP_RESPONSE = 0x80


def someip(service, method, client, session, message_type, payload, interface_version=1,
           return_code=0, tp=None):
    """One SOME/IP message. With tp = (offset_bytes, more_segments) it is a SOME/IP-TP segment:
    the TP bit is set in the message type and the 4-byte TP header precedes the payload."""
    body = payload
    if tp is not None:
        offset, more = tp
        assert offset % 16 == 0
        message_type |= SOMEIP_TP_FLAG
        body = struct.pack("!I", (offset // 16) << 4 | (1 if more else 0)) + payload
    return struct.pack("!HHIHHBBBB", service, method, 8 + len(body), client, session, 1,
                       interface_version, message_type, return_code) + body


def someip_tp_segments(service, method, client, session, message_type, payload, segment_size):
    """The SOME/IP-TP segments of one message, in offset order; every segment but the last
    carries `segment_size` payload bytes (a multiple of 16)."""
    assert segment_size % 16 == 0
    segments = []
    for offset in range(0, len(payload), segment_size):
        piece = payload[offset:offset + segment_size]
        more = offset + segment_size < len(payload)
        segments.append(someip(service, method, client, session, message_type, piece,
                               tp=(offset, more)))
    return segments


def _packet_parts(packet):
    timestamp, frame = packet[0], packet[1]
    wire_length = packet[2] if len(packet) > 2 else len(frame)
    return timestamp, frame, wire_length


def pcap_bytes(packets, nanosecond=True, linktype=LINKTYPE_ETHERNET, snaplen=262144):
    """A pcap file (little-endian) with nanosecond or microsecond timestamps."""
    magic = 0xA1B23C4D if nanosecond else 0xA1B2C3D4
    out = [struct.pack("<IHHiIII", magic, 2, 4, 0, 0, snaplen, linktype)]
    for packet in packets:
        timestamp, frame, wire_length = _packet_parts(packet)
        seconds, fraction = divmod(timestamp, 1000000000)
        if not nanosecond:
            fraction //= 1000
        out.append(struct.pack("<IIII", seconds, fraction, len(frame), wire_length))
        out.append(frame)
    return b"".join(out)


def _pcapng_block(block_type, body):
    body += bytes(-len(body) % 4)
    length = 12 + len(body)
    return struct.pack("<II", block_type, length) + body + struct.pack("<I", length)


def pcapng_bytes(packets, linktype=LINKTYPE_ETHERNET, snaplen=262144):
    """A pcapng file: one section, one interface with nanosecond timestamps (if_tsresol 9)."""
    section = _pcapng_block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))
    options = struct.pack("<HHB", 9, 1, 9) + bytes(3) + struct.pack("<HH", 0, 0)
    interface = _pcapng_block(1, struct.pack("<HHI", linktype, 0, snaplen) + options)
    blocks = [section, interface]
    for packet in packets:
        timestamp, frame, wire_length = _packet_parts(packet)
        body = struct.pack("<IIIII", 0, timestamp >> 32, timestamp & 0xFFFFFFFF, len(frame),
                           wire_length) + frame
        blocks.append(_pcapng_block(6, body))
    return b"".join(blocks)


def write_file(path, data):
    with open(path, "wb") as out:
        out.write(data)


def read_pcap(data):
    """Parses a pcap file's bytes: returns (linktype, nanosecond, snaplen, packets) with packets
    a list of (timestamp_ns, frame, wire_length). Raises ValueError on malformed input."""
    if len(data) < 24:
        raise ValueError("shorter than a pcap file header")
    magic = struct.unpack("<I", data[:4])[0]
    if magic == 0xA1B23C4D:
        order, nanosecond = "<", True
    elif magic == 0xA1B2C3D4:
        order, nanosecond = "<", False
    elif magic == 0x4D3CB2A1:
        order, nanosecond = ">", True
    elif magic == 0xD4C3B2A1:
        order, nanosecond = ">", False
    else:
        raise ValueError("not a pcap file (magic %08x)" % magic)
    _, _, _, _, _, snaplen, linktype = struct.unpack(order + "IHHiIII", data[:24])
    packets = []
    at = 24
    while at < len(data):
        if len(data) - at < 16:
            raise ValueError("truncated packet header at byte %d" % at)
        seconds, fraction, caplen, wire_length = struct.unpack(order + "IIII", data[at:at + 16])
        at += 16
        if len(data) - at < caplen:
            raise ValueError("truncated packet at byte %d" % at)
        timestamp = seconds * 1000000000 + (fraction if nanosecond else fraction * 1000)
        packets.append((timestamp, data[at:at + caplen], wire_length))
        at += caplen
    return linktype, nanosecond, snaplen, packets

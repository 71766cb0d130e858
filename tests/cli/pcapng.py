"""A small pcapng writer and reader for the end-to-end tests: sections with a comment, several
interfaces (link type, name, description, timestamp resolution), packets on any of them with
comments and flags. Little-endian only; enough to make the inputs and to read the outputs byte
for byte."""

import struct

OPT_COMMENT = 1
IF_NAME, IF_DESCRIPTION, IF_TSRESOL = 2, 3, 9
EPB_FLAGS = 2


def _options(pairs):
    out = b""
    for code, value in pairs:
        out += struct.pack("<HH", code, len(value)) + value + bytes(-len(value) % 4)
    return out + struct.pack("<HH", 0, 0) if pairs else b""


def _block(block_type, body):
    body += bytes(-len(body) % 4)
    return struct.pack("<II", block_type, 12 + len(body)) + body + \
        struct.pack("<I", 12 + len(body))


def custom_block(block_type, body):
    """A custom block (0x00000BAD, or 0x40000BAD for one that may not be copied): its
    Private Enterprise Number and data."""
    return _block(block_type, body)


class Interface:
    def __init__(self, linktype, name=None, description=None, resolution=9, snaplen=262144):
        self.linktype, self.name, self.description = linktype, name, description
        self.resolution, self.snaplen = resolution, snaplen

    def units(self):
        return 10 ** self.resolution


def write(interfaces, packets, comment=None, described_when_used=False):
    """packets: (interface index, timestamp_ns, frame, wire_length, comment or None, flags or
    None). Timestamps are cut to the interface's resolution. With described_when_used, every
    interface but the first is described just before the first packet on it (interfaces must
    then be used in their order)."""
    shb_options = [(OPT_COMMENT, comment.encode())] if comment else []
    blocks = [_block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1) +
                     _options(shb_options))]
    described = []
    for interface in interfaces:
        options = []
        if interface.name:
            options.append((IF_NAME, interface.name.encode()))
        if interface.description:
            options.append((IF_DESCRIPTION, interface.description.encode()))
        options.append((IF_TSRESOL, bytes([interface.resolution])))
        described.append(_block(1, struct.pack("<HHI", interface.linktype, 0,
                                               interface.snaplen) + _options(options)))
    written = len(described) if not described_when_used else 1
    blocks += described[:written]
    for index, timestamp, frame, wire_length, comment_text, flags in packets:
        while index >= written:
            blocks.append(described[written])
            written += 1
        ticks = timestamp * interfaces[index].units() // 1000000000
        options = []
        if comment_text:
            options.append((OPT_COMMENT, comment_text.encode()))
        if flags is not None:
            options.append((EPB_FLAGS, struct.pack("<I", flags)))
        blocks.append(_block(6, struct.pack("<IIIII", index, ticks >> 32, ticks & 0xFFFFFFFF,
                                            len(frame), wire_length) + frame +
                             bytes(-len(frame) % 4) + _options(options)))
    return b"".join(blocks)


def _parse_options(data):
    options = []
    at = 0
    while at + 4 <= len(data):
        code, length = struct.unpack("<HH", data[at:at + 4])
        if code == 0:
            break
        options.append((code, data[at + 4:at + 4 + length]))
        at += 4 + length + (-length % 4)
    return options


def read(data):
    """Returns (section options, interfaces as (linktype, options), packets as (interface,
    timestamp_ns, frame, wire_length, options))."""
    if data[:4] != b"\x0a\x0d\x0d\x0a":
        raise ValueError("not a pcapng file")
    section, interfaces, packets = [], [], []
    at = 0
    while at < len(data):
        block_type, length = struct.unpack("<II", data[at:at + 8])
        body = data[at + 8:at + length - 4]
        if block_type == 0x0A0D0D0A:
            section = _parse_options(body[16:])
        elif block_type == 1:
            linktype = struct.unpack("<H", body[:2])[0]
            options = _parse_options(body[8:])
            interfaces.append((linktype, options))
        elif block_type == 6:
            index, high, low, caplen, wire = struct.unpack("<IIIII", body[:20])
            resolution = 6
            for code, value in interfaces[index][1]:
                if code == IF_TSRESOL:
                    resolution = value[0]
            ticks = high << 32 | low
            timestamp = ticks * 1000000000 // 10 ** resolution
            frame = body[20:20 + caplen]
            options = _parse_options(body[20 + caplen + (-caplen % 4):])
            packets.append((index, timestamp, frame, wire, options))
        at += length
    return section, interfaces, packets

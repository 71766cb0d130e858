#!/usr/bin/env python3
"""Generates examples/sample/sample.pcap, the sample capture of the README's main job.

A few hundred Ethernet frames as a capture may hold them: timestamps that run backwards where a
frame was stamped late, frames with equal timestamps, IPv4 UDP datagrams fragmented and
delivered out of order (one of them missing a fragment), SOME/IP requests and notifications,
SOME/IP-TP messages whose segments arrive out of order (one missing a segment), background
UDP, TCP and ARP, and a part carried in VLAN tags. Addresses are from the documentation
ranges 198.51.100.0/24 and 203.0.113.0/24.

The same traffic, at other sizes and seeds, feeds the end-to-end tests (tests/cli).

Usage: make_sample.py [OUTPUT]   (default: sample.pcap beside this script)
"""

import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import capture_builder as cb  # noqa: E402

SOMEIP_PORT = 30490
SOMEIP_TP_PORT = 30501
START_NS = 1704067200 * 1000000000  # 2024-01-01 00:00:00 UTC

HOST_MAC = "02:00:5e:00:00:01"
PEER_MAC = "02:00:5e:00:00:02"


class Traffic:
    """Frames in capture order; each is stamped when the capture is laid out."""

    def __init__(self, seed, fcs=False):
        self.random = random.Random(seed)
        self.fcs = fcs
        self.streams = []  # lists of frames that must keep their own order
        self.bursts = []   # the same, for the pieces of one datagram or message
        self.burst_of_key = {}  # SOME/IP-TP key -> the burst of its messages
        self.sequence = 0
        self.used_tp_keys = set()

    def frame(self, ethertype, payload, vlan=None):
        return cb.ethernet(PEER_MAC, HOST_MAC, ethertype, payload, vlan=vlan, fcs=self.fcs)

    def udp_frame(self, src, dst, sport, dport, payload, vlan=None, identification=None):
        self.sequence += 1
        ident = identification if identification is not None else self.sequence & 0xFFFF
        packet = cb.ipv4(src, dst, cb.IP_PROTO_UDP, cb.udp(src, dst, sport, dport, payload),
                         ident, dont_fragment=True)
        return self.frame(cb.ETHERTYPE_IPV4, packet, vlan)

    def background(self, count, vlan=None):
        """UDP of assorted sizes (some too short to hold a SOME/IP message), TCP and ARP."""
        frames = []
        for _ in range(count):
            self.sequence += 1
            kind = self.random.random()
            if kind < 0.45:
                # Not SOME/IP: byte 12 of the payload is no valid protocol version.
                size = self.random.randint(16, 400)
                payload = struct.pack("!I", self.sequence) + bytes(8) + b"\xee" + \
                    bytes(self.random.getrandbits(8) for _ in range(size - 13))
                frames.append(self.udp_frame("198.51.100.10", "203.0.113.20", 40000, 5000,
                                             payload, vlan))
            elif kind < 0.55:
                # A short keep-alive, fewer than 16 payload bytes.
                payload = struct.pack("!I", self.sequence)
                frames.append(self.udp_frame("198.51.100.12", "203.0.113.22", 40001, 5001,
                                             payload, vlan))
            elif kind < 0.9:
                payload = bytes(self.random.getrandbits(8)
                                for _ in range(self.random.randint(0, 600)))
                segment = cb.tcp(50000, 443, self.sequence * 1000, payload)
                packet = cb.ipv4("198.51.100.11", "203.0.113.21", cb.IP_PROTO_TCP, segment,
                                 self.sequence & 0xFFFF, dont_fragment=True)
                frames.append(self.frame(cb.ETHERTYPE_IPV4, packet, vlan))
            else:
                # Sender and target together name the frame's sequence number.
                sender = "198.51.100.%d" % (1 + self.sequence // 250 % 250)
                target = "203.0.113.%d" % (1 + self.sequence % 250)
                frames.append(self.frame(cb.ETHERTYPE_ARP,
                                         cb.arp_request(HOST_MAC, sender, target), vlan))
        self.streams.append(frames)

    def someip_calls(self, count, vlan=None):
        """Unsegmented SOME/IP requests and responses, and notifications."""
        frames = []
        for _ in range(count):
            self.sequence += 1
            session = self.random.randint(1, 0xFFFF)
            method = self.random.choice([0x0001, 0x0002, 0x0010, 0x8001])
            message_type = cb.SOMEIP_NOTIFICATION if method & 0x8000 else cb.SOMEIP_REQUEST
            payload = struct.pack("!I", self.sequence) + bytes(self.random.randint(0, 60))
            message = cb.someip(0x1234, method, 0x0042, session, message_type, payload)
            frames.append(self.udp_frame("198.51.100.50", "203.0.113.60", SOMEIP_PORT,
                                         SOMEIP_PORT, message, vlan))
            if message_type == cb.SOMEIP_REQUEST:
                answer = cb.someip(0x1234, method, 0x0042, session, cb.SOMEIP_RESPONSE,
                                   struct.pack("!I", self.sequence))
                frames.append(self.udp_frame("203.0.113.60", "198.51.100.50", SOMEIP_PORT,
                                             SOMEIP_PORT, answer, vlan))
        self.streams.append(frames)

    def fragmented_datagram(self, identification, size, order, drop=None, vlan=None,
                            destination="203.0.113.40", source="198.51.100.30"):
        """One UDP datagram of `size` payload bytes in 1480-byte fragments, delivered in the
        given order ("forward", "reverse", "shuffled", "last-first"); `drop` leaves out the
        fragment at that index, so the datagram stays incomplete."""
        # A repeating 8-byte pattern, so that every fragment (each starts at a multiple of 8)
        # begins with the same kind of bytes, and the identification makes each frame unique.
        pattern = b"\xa5\x5a\xff\xf0\xee\xee" + struct.pack("!H", identification)
        payload = (pattern * (size // 8 + 1))[:size]
        transport = cb.udp(source, destination, 7000, 7001, payload)
        packets = cb.ipv4_fragments(source, destination, cb.IP_PROTO_UDP, transport,
                                    identification, 1480)
        frames = [self.frame(cb.ETHERTYPE_IPV4, p, vlan) for p in packets]
        self.bursts.append(self._deliver(frames, order, drop))

    def tp_message(self, method, session, size, order, drop=None, vlan=None,
                   destination="203.0.113.70", client=0x0077, source="198.51.100.80",
                   source_port=None):
        """One SOME/IP-TP message of `size` payload bytes in 1392-byte segments."""
        # Distinct messages must differ in Method ID XOR Session ID for tshark to tell them
        # apart when it reassembles them.
        sport = source_port if source_port is not None else SOMEIP_TP_PORT
        assert (source, sport, method ^ session) not in self.used_tp_keys
        self.used_tp_keys.add((source, sport, method ^ session))
        payload = bytes((session + i) & 0xFF for i in range(size))
        segments = cb.someip_tp_segments(0x4321, method, client, session,
                                         cb.SOMEIP_NOTIFICATION if method & 0x8000
                                         else cb.SOMEIP_REQUEST, payload, 1392)
        frames = [self.udp_frame(source, destination, sport, SOMEIP_TP_PORT, s, vlan)
                  for s in segments]
        # A sender sends the segments of one message before those of the next message under
        # the same key (service, method, client, destination): such messages share one burst,
        # one after the other, and never interleave.
        key = (method, client, destination, source, sport)
        if key in self.burst_of_key:
            self.burst_of_key[key].extend(self._deliver(frames, order, drop))
        else:
            self.burst_of_key[key] = self._deliver(frames, order, drop)
            self.bursts.append(self.burst_of_key[key])

    def _deliver(self, frames, order, drop):
        indexed = list(enumerate(frames))
        if drop is not None:
            del indexed[drop]
        if order == "reverse":
            indexed.reverse()
        elif order == "shuffled":
            self.random.shuffle(indexed)
        elif order == "last-first":
            indexed = indexed[-1:] + indexed[:-1]
        return [frame for _, frame in indexed]

    def layout(self, start_ns=START_NS):
        """Interleaves the streams into one capture, puts the pieces of each datagram or message
        close together at a random place (0 to 3 other frames between two pieces), and stamps
        the frames: mostly rising by 20 to 200 microseconds, sometimes equal to the frame
        before, sometimes stamped up to 3 ms earlier than the frames around it."""
        pending = [list(s) for s in self.streams if s]
        frames = []
        while pending:
            stream = self.random.choices(range(len(pending)), [len(s) for s in pending])[0]
            frames.append(pending[stream].pop(0))
            if not pending[stream]:
                del pending[stream]
        for burst in self.bursts:
            position = self.random.randint(0, len(frames))
            for frame in burst:
                frames.insert(position, frame)
                position += 1 + self.random.randint(0, 3)
                position = min(position, len(frames))
        packets = []
        clock = start_ns
        previous = None
        for frame in frames:
            roll = self.random.random()
            if previous is not None and roll < 0.1:
                timestamp = previous
            else:
                clock += self.random.randint(20000, 200000)
                timestamp = clock
                if roll > 0.9:
                    timestamp -= self.random.randint(100000, 3000000)
            previous = timestamp
            packets.append((timestamp, frame))
        return packets


def sample_traffic(seed=20240101, scale=1, fcs=False):
    """The sample's mix; `scale` multiplies the number of everything."""
    traffic = Traffic(seed, fcs=fcs)
    rng = traffic.random
    identification = rng.randint(0x1000, 0x7000)
    methods = [0x0101, 0x0102, 0x0103, 0x8005, 0x0201]
    orders = ["reverse", "shuffled", "last-first", "forward"]
    for round_ in range(scale):
        traffic.background(120)
        traffic.someip_calls(25)
        for i in range(6):
            identification += rng.randint(1, 40)
            traffic.fragmented_datagram(identification, rng.randint(1500, 5500), orders[i % 4],
                                        destination="203.0.113.%d" % (40 + i % 2))
        identification += 1
        traffic.fragmented_datagram(identification, 4000, "shuffled", drop=1)
        for i, method in enumerate(methods):
            session = (0x3A5 * (round_ * 7 + i + 1) + 0x1F) & 0xFFFF
            traffic.tp_message(method, session, rng.randint(1500, 5000), orders[i % 4],
                               client=0x0077 + 2 * round_ + i % 2)
        # A message missing a segment, then the next message under the same key.
        lost = (0x2B1 * (round_ + 3) + 0x55) & 0xFFFF
        traffic.tp_message(0x0301, lost, 4000, "shuffled", drop=1)
        traffic.tp_message(0x0301, (lost + 0x1111) & 0xFFFF, 3000, "reverse")
        # The VLAN-tagged part.
        traffic.background(30, vlan=100)
        traffic.someip_calls(5, vlan=100)
        for i in range(2):
            identification += rng.randint(1, 40)
            traffic.fragmented_datagram(identification, rng.randint(2000, 4000), orders[i + 1],
                                        vlan=100, destination="203.0.113.41")
        traffic.tp_message(0x0401, (0x0777 + round_ * 0x101) & 0xFFFF, 3500, "shuffled",
                           vlan=100, destination="203.0.113.71")
    return traffic.layout()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "sample.pcap")
    packets = sample_traffic()
    cb.write_file(output, cb.pcap_bytes(packets))
    print("%s: %d frames" % (output, len(packets)))


if __name__ == "__main__":
    main()

"""Frames of other link types than Ethernet through order(): Linux cooked and raw IP frames are
collated like Ethernet frames, others only ordered, and every record comes back with the bytes
it was given; scapy packets come back in their own class with their exact time."""

import random
import warnings
from decimal import Decimal

import pytest

import wexlor

scapy = pytest.importorskip("scapy.all")
from scapy.contrib.automotive.someip import SOMEIP  # noqa: E402
from scapy.layers.l2 import CookedLinux, CookedLinuxV2  # noqa: E402

IP, IPv6, UDP, Ether, Raw = scapy.IP, scapy.IPv6, scapy.UDP, scapy.Ether, scapy.Raw
ETHER = dict(src="02:00:00:00:00:0a", dst="02:00:00:00:00:0b")


def ip_packets(identification):
    """The fragments of one IPv4 UDP datagram, in offset order."""
    datagram = IP(src="192.0.2.%d" % identification, dst="192.0.2.200", id=identification) \
        / UDP(sport=4000, dport=5000) / Raw(bytes(range(150)) * 4)
    return scapy.fragment(datagram, fragsize=200)


def ipv6_packets(identification):
    return [IPv6(src="2001:db8::%d" % identification, dst="2001:db8::ff")
            / UDP(sport=4000 + n, dport=5000) / Raw(b"v6" * 20) for n in range(3)]


def as_read(packet, layer):
    """The packet as scapy dissects it from its bytes, as a capture reader gives it."""
    return layer(bytes(packet))


KINDS = {
    "ether": lambda ip: as_read(Ether(**ETHER) / ip, Ether),
    "ip": lambda ip: as_read(ip, IP if ip.version == 4 else IPv6),
    "cooked": lambda ip: as_read(CookedLinux(pkttype=0, lladdrtype=1, lladdrlen=6,
                                             src=b"\x02\x00\x00\x00\x00\x0a\x00\x00",
                                             proto=0x0800 if ip.version == 4 else 0x86DD) / ip,
                                 CookedLinux),
    "sll2": lambda ip: as_read(CookedLinuxV2(proto=0x0800 if ip.version == 4 else 0x86DD,
                                             ifindex=3, lladdrtype=1, pkttype=0, lladdrlen=6,
                                             src=b"\x02\x00\x00\x00\x00\x0a\x00\x00")
                               / ip, CookedLinuxV2),
}


def stamped_and_shuffled(groups, seed):
    """The packets of every group, shuffled, stamped 1 us apart in arrival order."""
    packets = [packet for group in groups for packet in group]
    random.Random(seed).shuffle(packets)
    for number, packet in enumerate(packets):
        packet.time = scapy.EDecimal("1700000000.000000007") + Decimal(number) / 10**6
    return packets


def run(given, **options):
    """order() in mode 3 with a low watermark above the reordering of these inputs, so that
    no group's pieces are parted by records stamped before them."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = list(wexlor.order(given, mode="ipv4-fragments", low=16, high=64, **options))
    return out, [str(w.message) for w in caught]


def check_collated(out, groups):
    """Each group's packets come out back to back in offset order, with their own bytes."""
    by_bytes = {bytes(packet): (index, position)
                for index, group in enumerate(groups) for position, packet in enumerate(group)}
    places = [by_bytes[record.frame] for record in out]
    assert sorted(places) == sorted(by_bytes.values())
    for index, group in enumerate(groups):
        first = places.index((index, 0))
        assert places[first:first + len(group)] == [(index, p) for p in range(len(group))]
        assert [r.continuation for r in out[first:first + len(group)]] == \
            [False] + [True] * (len(group) - 1)
    assert all(record.released for record in out)


@pytest.mark.parametrize("kind", sorted(KINDS))
@pytest.mark.parametrize("version", [4, 6])
def test_scapy_packets_of_each_kind(kind, version):
    if version == 4:
        groups = [[KINDS[kind](p) for p in ip_packets(n)] for n in (1, 2)]
    else:  # IPv6 is ordered, never collated: each packet is a group of its own
        groups = [[KINDS[kind](p)] for n in (1, 2) for p in ipv6_packets(n)]
    given = stamped_and_shuffled(groups, seed=len(kind) + version)
    out, caught = run(given)
    assert caught == []
    check_collated(out, groups)
    by_bytes = {bytes(packet): packet for packet in given}
    for record in out:
        original = by_bytes[record.frame]
        again = record.to_packet()
        assert type(again) is type(original) and bytes(again) == record.frame
        assert again.time == original.time and isinstance(again.time, scapy.EDecimal)
        assert record.linktype == scapy.conf.l2types.layer2num[type(original)]


def test_raw_ip_capture_through_pcap_reader(tmp_path):
    groups = [ip_packets(n) for n in (1, 2, 3)]
    path = str(tmp_path / "raw.pcap")
    with scapy.PcapWriter(path, linktype=101, nano=True) as writer:
        for packet in stamped_and_shuffled(groups, seed=9):
            writer.write(packet)
    with scapy.PcapReader(path) as reader:
        out, caught = run(reader)
    assert caught == []
    check_collated(out, groups)
    assert {record.linktype for record in out} == {228}  # scapy reads them as IP


@pytest.mark.parametrize("kind, linktype", [("ether", 1), ("cooked", 113), ("sll2", 276),
                                            ("ip", 228), ("ip", 101)])
def test_pairs_of_a_link_type(kind, linktype):
    groups = [[KINDS[kind](p) for p in ip_packets(n)] for n in (1, 2)]
    given = [(wexlor.nanoseconds(p.time), bytes(p))
             for p in stamped_and_shuffled(groups, seed=linktype)]
    out, caught = run(given, linktype=linktype)
    assert caught == []
    check_collated(out, groups)
    assert type(out[0].to_packet()) is type(groups[0][0])


def test_other_link_types_are_ordered_never_collated_with_one_warning():
    groups = [[KINDS["ether"](p) for p in ip_packets(n)] for n in (1, 2)]
    given = stamped_and_shuffled(groups, seed=4)
    pairs = [(wexlor.nanoseconds(p.time), bytes(p)) for p in given]
    for inputs, options in ((pairs, {"linktype": 147}), (pairs, {"linktype": None}),
                            ([Raw(bytes(p)) for p in given], {})):
        for packet, pair in zip(inputs, pairs):
            if not isinstance(packet, tuple):
                packet.time = Decimal(pair[0]).scaleb(-9)
        out, caught = run(inputs, **options)
        assert [(r.timestamp, r.frame) for r in out] == pairs  # in time order, as given
        assert not any(r.continuation for r in out)
        assert len(caught) == 1 and "never collated" in caught[0], options


def test_someip_tp_from_scapy_fragment_two_senders():
    """SOME/IP-TP segments made by scapy's own SOMEIP.fragment() for one event from two
    senders, interleaved: two messages, each back to back in offset order."""
    groups = []
    for sender in (1, 2):
        message = Ether(**ETHER) / IP(src="192.0.2.%d" % sender, dst="239.0.0.1") \
            / UDP(sport=30490, dport=30490) \
            / SOMEIP(srv_id=0x1234, sub_id=1, method_id=0x0101, client_id=7, session_id=5,
                     msg_type=0x22, retcode=0) / Raw(bytes([sender]) * 500 + bytes(range(100)))
        groups.append([Ether(bytes(piece)) for piece in message[SOMEIP].fragment(fragsize=160)])
    given = [packet for pair in zip(*groups) for packet in pair]
    for number, packet in enumerate(given):
        packet.time = scapy.EDecimal(number)
    out = list(wexlor.order(given, mode="someip-tp", low=16, high=64))
    check_collated(out, groups)
    for group in groups:
        first = [r.frame for r in out].index(bytes(group[0]))
        payload = b"".join(bytes(r.to_packet()[SOMEIP].payload)
                           for r in out[first:first + len(group)])
        assert payload == b"".join(bytes(p[SOMEIP].payload) for p in group)

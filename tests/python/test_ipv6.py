"""Collation over IPv6 in the package: "ip-fragments" and "someip-tp" collate IPv4 and IPv6,
"ipv4-fragments" and the number 3 IPv4 alone, and ipv4_only=True (--ipv4-only in python -m
wexlor) keeps either collating mode to IPv4."""

import pytest

import frames
import wexlor
import wexlor.testing
from wexlor.__main__ import main


def pairs(frame_lists):
    """(timestamp, frame) pairs of the frames, interleaved list by list, one ns apart."""
    out = []
    for i in range(max(len(f) for f in frame_lists)):
        out += [f[i] for f in frame_lists if i < len(f)]
    return [(10 + n, frame) for n, frame in enumerate(out)]


IPV6_DATAGRAMS = [frames.ipv6_fragments(0x01020304), frames.ipv6_fragments(7, hop_by_hop=True)]
IPV6_MESSAGES = [frames.ipv6_message_segments(1),
                 frames.ipv6_message_segments(1, source=bytes.fromhex("20010db8" + "0" * 22 + "11"))]


@pytest.mark.parametrize("mode, options, frame_lists, groups", [
    ("ip-fragments", {}, IPV6_DATAGRAMS + [frames.datagram_fragments(9)], 3),
    ("ip-fragments", {"ipv4_only": True}, IPV6_DATAGRAMS + [frames.datagram_fragments(9)], 1),
    ("ipv4-fragments", {}, IPV6_DATAGRAMS + [frames.datagram_fragments(9)], 1),
    (3, {}, IPV6_DATAGRAMS, 0),
    ("someip-tp", {}, IPV6_MESSAGES + [frames.message_segments(2)], 3),
    (1, {}, IPV6_MESSAGES, 2),
    ("someip-tp", {"ipv4_only": True}, IPV6_MESSAGES + [frames.message_segments(2)], 1),
])
def test_collating_modes_over_ipv4_and_ipv6(mode, options, frame_lists, groups):
    out = list(wexlor.order(pairs(frame_lists), mode=mode, low=2, high=100, **options))
    assert len(out) == sum(len(f) for f in frame_lists)
    assert all(record.released for record in out)
    units = wexlor.testing.assert_groups_whole(out, mode, **options)
    assert sum(1 for unit in units if unit.is_group) == groups


def test_a_stream_says_whether_it_collates_over_ipv6():
    for mode, options, ipv6 in [("ip-fragments", {}, True), ("ipv4-fragments", {}, False),
                                (wexlor.Mode.IPV4_FRAGMENTS, {}, False), ("someip-tp", {}, True),
                                (1, {"ipv4_only": True}, False), ("order", {}, False)]:
        with wexlor.Stream(mode, 1, 10, **options) as stream:
            assert stream.ipv6 is ipv6, (mode, options)
    with pytest.raises(TypeError):
        wexlor.Stream("ip-fragments", ipv4_only="no")


@pytest.mark.parametrize("arguments, collated", [
    (["-m", "ip-fragments"], True),
    (["-m", "ip-fragments", "--ipv4-only"], False),
    (["-m", "ipv4-fragments"], False),
    (["-m", "3"], False),
])
def test_the_front_end_collates_ipv6_unless_told_ipv4_only(tmp_path, arguments, collated):
    import capture_builder as cb
    # Two datagrams' fragments interleaved: collated, each comes out back to back.
    given = pairs(IPV6_DATAGRAMS)
    source, target = tmp_path / "in.pcap", tmp_path / "out.pcap"
    source.write_bytes(cb.pcap_bytes(given))
    assert main(arguments + ["--low", "2", str(source), str(target)]) == 0
    written = [frame for _, frame, _ in cb.read_pcap(target.read_bytes())[3]]
    expected = [f for d in IPV6_DATAGRAMS for f in d] if collated else [f for _, f in given]
    assert written == expected

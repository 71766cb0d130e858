"""The properties every output of `wexlor` must have, checked against its input.

Packets are (timestamp_ns, frame, wire_length) tuples, as capture_builder.read_pcap returns
them. `groups` lists, per datagram or message that the dissector reassembled from the input,
the indices of its input frames in offset order; `held` are the input frames of groups that
never completed and `refused` those the library refuses: by default they are written at their
own time among the rest (`kept`), with --drop-incomplete they may not appear in the output.
"""

from frame_facts import fragment_offset, is_ipv4_udp_fragment, someip_tp_offset


class CheckFailure(AssertionError):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailure(message)


def frames_left_incomplete(inputs, groups, is_piece):
    """Input frames that are pieces (fragments or segments) of no reassembled group."""
    grouped = {i for group in groups for i in group}
    return {i for i, packet in enumerate(inputs) if is_piece(packet[1]) and i not in grouped}


def check_groups_are_in_offset_order(inputs, groups, offset_of):
    """A check of the test itself: the dissector lists pieces in offset order."""
    for group in groups:
        offsets = [offset_of(inputs[i][1]) for i in group]
        expect(offsets == sorted(offsets) and offsets[0] == 0,
               "dissector group %s has offsets %s" % (group, offsets))


def check_output(inputs, outputs, groups=(), held=frozenset(), refused=frozenset(),
                 ordered=True, kept=True):
    index_of = {}
    for i, (timestamp, frame, _) in enumerate(inputs):
        expect((timestamp, frame) not in index_of, "test input repeats frame %d" % i)
        index_of[(timestamp, frame)] = i

    # Every output frame is an input frame, byte for byte, timestamp and wire length included,
    # and none is written twice.
    position_of = {}
    written = []
    for position, (timestamp, frame, wire_length) in enumerate(outputs):
        i = index_of.get((timestamp, frame))
        expect(i is not None, "output frame %d (timestamp %d) is no input frame"
               % (position, timestamp))
        expect(i not in position_of, "input frame %d is written twice" % i)
        expect(wire_length == inputs[i][2], "input frame %d: wire length %d, was %d"
               % (i, wire_length, inputs[i][2]))
        position_of[i] = position
        written.append(i)

    # Every input frame is written; with --drop-incomplete all but those held in incomplete
    # groups and those refused.
    expected = set(range(len(inputs)))
    if not kept:
        expected -= set(held) | set(refused)
    missing = sorted(expected - set(position_of))
    expect(not missing, "input frames missing from the output: %s" % missing[:20])
    unexpected = sorted(set(position_of) - expected)
    expect(not unexpected, "input frames written that should not be: %s" % unexpected[:20])

    # The pieces of every reassembled group stand back to back in offset order.
    for group in groups:
        positions = [position_of[i] for i in group]
        expect(positions == list(range(positions[0], positions[0] + len(group))),
               "group of input frames %s is written at positions %s" % (group, positions))

    if ordered:
        # Timestamps rise, a group counting at the time of its offset-0 piece.
        group_of = {i: group for group in groups for i in group}
        keys = [inputs[group_of[i][0] if i in group_of else i][0] for i in written]
        for position in range(1, len(keys)):
            expect(keys[position - 1] <= keys[position],
                   "output frame %d (input %d) is stamped before the frame ahead of it"
                   % (position, written[position]))
        # Frames outside groups keep their capture order among equal timestamps.
        loose = [i for i in written if i not in group_of]
        expect(loose == sorted(loose, key=lambda i: (inputs[i][0], i)),
               "frames with equal timestamps changed their capture order")


def expectations(inputs, mode, groups, fcs=False):
    """(held, refused) for a run in `mode` (1, 2 or 3) given the dissector's groups."""
    if mode == 3:
        held = frames_left_incomplete(inputs, groups,
                                      lambda frame: is_ipv4_udp_fragment(frame, fcs))
        check_groups_are_in_offset_order(inputs, groups,
                                         lambda frame: fragment_offset(frame, fcs))
        return held, set()
    if mode == 1:
        from frame_facts import is_udp_without_someip_message
        held = frames_left_incomplete(inputs, groups,
                                      lambda frame: someip_tp_offset(frame) is not None)
        check_groups_are_in_offset_order(inputs, groups, someip_tp_offset)
        refused = {i for i, packet in enumerate(inputs) if is_udp_without_someip_message(packet[1])}
        return held, refused
    return set(), set()


def check_summary(summary, inputs, outputs, groups, held, refused, kept=True):
    """The JSON summary agrees with what the checks found."""
    expect(summary["framesIn"] == len(inputs), "framesIn %d, expected %d"
           % (summary["framesIn"], len(inputs)))
    expect(summary["framesOut"] == len(outputs), "framesOut %d, expected %d"
           % (summary["framesOut"], len(outputs)))
    expect(summary["framesHeld"] == len(held), "framesHeld %d, expected %d"
           % (summary["framesHeld"], len(held)))
    expect(summary["recordsRefused"] == len(refused), "recordsRefused %d, expected %d"
           % (summary["recordsRefused"], len(refused)))
    multi = [g for g in groups if len(g) > 1]
    expect(summary["groupsCollated"] == len(multi), "groupsCollated %d, expected %d"
           % (summary["groupsCollated"], len(multi)))
    expect(summary["framesInGroups"] == sum(len(g) for g in multi),
           "framesInGroups %d, expected %d" % (summary["framesInGroups"],
                                               sum(len(g) for g in multi)))
    expect(summary["unreleasedWritten"] is kept, "unreleasedWritten is not %s" % kept)
    out_of_order = sum(1 for i in range(1, len(inputs)) if inputs[i][0] < inputs[i - 1][0])
    expect(summary["outOfOrder"] == out_of_order, "outOfOrder %d, expected %d"
           % (summary["outOfOrder"], out_of_order))
    expect(summary["inputComplete"] is True, "inputComplete is not true")

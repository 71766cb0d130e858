"""wexlor.testing: units, the assertion that every group came out whole, and the skip for a
missing library, as a test suite of the package's users meets them."""

import os
import subprocess
import sys
import textwrap

import pytest

import frames
import wexlor
from wexlor import CONTINUATION_FLAG, Record
from wexlor.testing import assert_groups_whole, units

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def group(pieces, first_time=100):
    """Records of pieces as the library gives out a released group."""
    return [Record(first_time + i, frame, flags=CONTINUATION_FLAG if i else 0)
            for i, frame in enumerate(pieces)]


def test_units_of_the_library_output():
    given = [Record(10, frames.plain(1))]
    given += [Record(20 + i, f) for i, f in enumerate(reversed(frames.datagram_fragments(5)))]
    given += [Record(30 + i, f) for i, f in enumerate(frames.datagram_fragments(6)[:2])]  # lost
    given += [Record(40, frames.plain(2))]
    out = list(wexlor.order(given, mode="ipv4-fragments", low=2, high=100))
    found = assert_groups_whole(out, "ipv4-fragments")
    assert [len(unit.records) for unit in found] == [1, 4, 1, 1, 1]
    assert found[1].is_group and found[1].first.timestamp == 23
    assert [r.released for unit in found for r in unit.records] == [True] * 5 + [False] * 2 + [True]
    assert units([]) == []


def test_someip_tp_groups_are_whole():
    given = [Record(t, f) for t, f in zip((5, 3, 4), frames.message_segments(9))]
    out = list(wexlor.order(given, mode="someip-tp", low=1, high=100))
    (unit,) = assert_groups_whole(out, "someip-tp")
    assert [r.timestamp for r in unit.records] == [5, 3, 4]


fragments = frames.datagram_fragments(7)  # four fragments, offsets 0, 64, 128, 192
segments = frames.message_segments(3)


@pytest.mark.parametrize("records, mode, complaint", [
    (group([fragments[0], fragments[1], fragments[2], fragments[1], fragments[3]]), 3,
     "piece 3: offset 64 after offset 128"),
    (group([fragments[0], fragments[2], fragments[3]]), 3, "offset 128 leaves a gap behind "
     "byte 64"),
    (group(fragments[:3]), 3, "its last piece is missing"),
    (group(fragments[1:]), 3, "offset 64 leaves a gap behind byte 0"),
    (group([fragments[0]] + frames.datagram_fragments(8)[1:]), 3, "a piece of another group"),
    (group([frames.plain(1), fragments[1]]), 3, "1 records behind one that is no piece"),
    (group([segments[0], segments[2]]), 1, "offset 64 leaves a gap behind byte 32"),
], ids=["out-of-order", "gap", "no-last", "no-first", "other-group", "not-a-piece",
        "segment-gap"])
def test_broken_groups_are_named(records, mode, complaint):
    with pytest.raises(AssertionError, match=complaint):
        assert_groups_whole([Record(1, frames.plain(9))] + records, mode)


def test_a_lone_piece_that_was_not_released_is_no_group():
    lost = Record(1, fragments[0], released=False)
    assert len(assert_groups_whole([lost, Record(2, frames.plain(2))], 3)) == 2


@pytest.mark.parametrize("library, outcome", [("real", "1 passed"), ("missing", "1 skipped")])
def test_the_fixture_skips_without_the_library(tmp_path, library_file, library, outcome):
    (tmp_path / "conftest.py").write_text('pytest_plugins = ["wexlor.testing"]\n')
    (tmp_path / "test_user.py").write_text(textwrap.dedent("""
        import wexlor

        def test_stream(wexlor_library):
            with wexlor.Stream("order", 1, 2) as stream:
                assert stream.statistics().received_frames == 0
    """))
    environment = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"),
                       WEXLOR_LIBRARY=library_file if library == "real"
                       else str(tmp_path / "absent.so"))
    result = subprocess.run([sys.executable, "-B", "-m", "pytest", "-rs", "-p",
                             "no:cacheprovider", str(tmp_path)], cwd=tmp_path, env=environment,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            check=False)
    assert outcome in result.stdout, result.stdout
    if library == "missing":
        assert "libwexlor could not be loaded" in result.stdout

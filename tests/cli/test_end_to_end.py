"""The end-to-end tests of the command-line host under pytest, as tables: every case of
cli_end_to_end.py by name, and the canonical file order over captures with late groups, every
mode and four pairs of watermarks, one test each. ctest runs each row (tools/CMakeLists.txt)."""

import pytest

import cli_end_to_end as e2e

CASES = [name for name in e2e.CASES if name != "canonical-order"]
CAPTURES = ["shuffled", "swapped", "lossy"]
MODES = ["order", "ipv4-fragments", "someip-tp"]


@pytest.mark.parametrize("name", CASES)
def test_case(name, tmp_path):
    e2e.CASES[name](str(tmp_path))


@pytest.fixture(scope="module")
def late_group_captures(tmp_path_factory):
    directory = str(tmp_path_factory.mktemp("captures"))
    return {name: (inputs, path) for name, inputs, path in e2e.late_groups_captures(directory)}


@pytest.mark.parametrize("watermarks", list(e2e.WATERMARKS))
@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("capture", CAPTURES)
def test_canonical_order(late_group_captures, capture, mode, watermarks, tmp_path):
    inputs, path = late_group_captures[capture]
    e2e.check_canonical_order(str(tmp_path), capture, inputs, path, mode,
                              e2e.WATERMARKS[watermarks])

"""Shared fixtures of the Python package's tests.

The tests import the package from python/ in this tree (not an installed copy) and the frame
builders of the sample capture. The library is the one WEXLOR_LIBRARY names, or whatever the
package finds otherwise; scripts/test.sh points WEXLOR_LIBRARY at the GCC build.
"""

import os
import sys

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "python"))
sys.path.insert(0, os.path.join(ROOT, "examples", "sample"))

import wexlor  # noqa: E402


@pytest.fixture(scope="session")
def library_file():
    """The file of the library the tests use."""
    return wexlor.library_path()

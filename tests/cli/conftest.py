"""Options of the end-to-end tests of the command-line host under pytest: the program and the
preloaded stand-ins they run, as the build gives them (tools/CMakeLists.txt passes them)."""

import os

import pytest

import cli_end_to_end


def pytest_addoption(parser):
    parser.addoption("--wexlor", help="the wexlor program to test")
    parser.addoption("--build-dir", help="the build tree, for the install case")
    parser.addoption("--rename-signal", help="the preloaded rename() that signals after it")
    parser.addoption("--old-library", help="a preloaded library older than its header")


@pytest.fixture(scope="session", autouse=True)
def wexlor_program(request):
    """Points the cases at the program; without --wexlor they are skipped."""
    program = request.config.getoption("--wexlor")
    if not program:
        pytest.skip("--wexlor names no program to test")
    cli_end_to_end.WEXLOR = os.path.abspath(program)
    cli_end_to_end.BUILD_DIR = request.config.getoption("--build-dir")
    cli_end_to_end.RENAME_SIGNAL = request.config.getoption("--rename-signal")
    cli_end_to_end.OLD_LIBRARY = request.config.getoption("--old-library")
    # Under AddressSanitizer, full stacks for every allocation, so that the suppressions of
    # third-party leaks can match frames inside libwiretap.
    os.environ["ASAN_OPTIONS"] = ":".join(
        o for o in (os.environ.get("ASAN_OPTIONS", ""), "fast_unwind_on_malloc=0") if o)
    return cli_end_to_end.WEXLOR

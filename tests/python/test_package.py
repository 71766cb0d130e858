"""The package as a user meets it: where it finds the library, its version, pip install into a
fresh virtual environment, and the examples of docs/python.md."""

import os
import re
import shutil
import subprocess
import sys

import pytest

import wexlor
from wexlor import _native

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DOCS = os.path.join(ROOT, "docs", "python.md")


def docs_examples():
    with open(DOCS, encoding="utf-8") as page:
        return re.findall(r"```python\n(.*?)```", page.read(), re.S)


def clean_environment(**extra):
    """This process's environment without what steers Python or the package, plus `extra`."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "PYTHONHOME", "LD_LIBRARY_PATH", "WEXLOR_LIBRARY")}
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.update(extra)
    return env


def run(command, **options):
    result = subprocess.run([str(part) for part in command], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=300, check=False,
                            **options)
    assert result.returncode == 0, "%s failed:\n%s" % (" ".join(map(str, command)),
                                                       result.stdout)
    return result.stdout


class TestLibraryLookup:
    def test_explicit_path_is_the_only_one_tried(self, tmp_path, library_file):
        beside = tmp_path / "package"
        beside.mkdir()
        shutil.copy(library_file, beside / "libwexlor.so.0")
        missing = str(tmp_path / "nowhere" / "libwexlor.so")
        with pytest.raises(wexlor.LibraryNotFoundError) as raised:
            _native.load({"WEXLOR_LIBRARY": missing}, str(beside))
        assert raised.value.tried == [(missing, "no such file")]
        assert missing in str(raised.value) and "WEXLOR_LIBRARY" in str(raised.value)
        # Unset, the copy beside the package is found.
        assert _native.load({}, str(beside))[1] == str(beside / "libwexlor.so.0")

    def test_a_file_that_is_no_library_is_named_with_the_reason(self, tmp_path):
        impostor = tmp_path / "libwexlor.so"
        impostor.write_text("not a library")
        with pytest.raises(wexlor.LibraryNotFoundError) as raised:
            _native.load({"WEXLOR_LIBRARY": str(impostor)})
        ((path, reason),) = raised.value.tried
        assert path == str(impostor) and reason

    def test_nothing_found_lists_every_candidate(self, tmp_path):
        names = ("libwexlor-absent.so.0", "libwexlor-absent.so")
        with pytest.raises(wexlor.LibraryNotFoundError) as raised:
            _native.load({}, str(tmp_path), names)
        tried = [path for path, _ in raised.value.tried]
        assert tried == [str(tmp_path / names[0]), str(tmp_path / names[1]),
                         names[0] + " (dynamic loader)", names[1] + " (dynamic loader)"]
        for path in tried:
            assert path in str(raised.value)

    def test_dynamic_loader_paths(self, tmp_path, library_file):
        """With neither the variable nor a copy beside the package, LD_LIBRARY_PATH serves."""
        package = tmp_path / "site"
        shutil.copytree(os.path.join(ROOT, "python", "wexlor"), package / "wexlor",
                        ignore=shutil.ignore_patterns("libwexlor.so*", "__pycache__"))
        libraries = tmp_path / "lib"
        libraries.mkdir()
        shutil.copy(library_file, libraries / "libwexlor.so.0")
        out = run([sys.executable, "-c",
                   "import wexlor; print(wexlor.library_path()); "
                   "print(wexlor.Stream('order', 1, 2).statistics())"],
                  cwd=package, env=clean_environment(LD_LIBRARY_PATH=str(libraries)))
        assert out.splitlines()[0] == str(libraries / "libwexlor.so.0")


def test_version_matches_the_header_and_the_project():
    with open(os.path.join(ROOT, "include", "wexlor", "wexlor.h"), encoding="utf-8") as header:
        text = header.read()
    parts = [re.search(r"#define WEXLOR_VERSION_%s (\d+)" % part, text).group(1)
             for part in ("MAJOR", "MINOR", "PATCH")]
    with open(os.path.join(ROOT, "python", "pyproject.toml"), encoding="utf-8") as project:
        declared = re.search(r'^version = "([^"]+)"', project.read(), re.M).group(1)
    assert wexlor.__version__ == declared == ".".join(parts)


@pytest.mark.parametrize("index", range(len(docs_examples())))
def test_docs_examples_run(index):
    exec(compile(docs_examples()[index], "%s example %d" % (DOCS, index), "exec"), {})


def interpreters():
    """The interpreter running the tests and, when it is another one, the python3 first on
    PATH (which need not have setuptools, the wheel module or scapy)."""
    found = {"running": sys.executable}
    first = shutil.which("python3")
    if first:
        prefix = subprocess.run([first, "-c", "import sys; print(sys.base_prefix)"],
                                stdout=subprocess.PIPE, text=True, check=False).stdout.strip()
        if prefix and prefix != sys.base_prefix:
            found["first-on-path"] = first
    return found


@pytest.mark.parametrize("interpreter", sorted(interpreters()))
def test_pip_install_into_a_fresh_virtual_environment(tmp_path, library_file, interpreter):
    """Offline, as docs/python.md says, with a library copied beside the package: the wheel is
    tagged for this platform and says its licence; the package then works with WEXLOR_LIBRARY
    naming the built library and with the installed copy. With the interpreter running the
    tests (which sees Debian's scapy) the scapy example runs there."""
    python3 = interpreters()[interpreter]
    source = tmp_path / "python"
    shutil.copytree(os.path.join(ROOT, "python"), source,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__",
                                                  "libwexlor.so*"))
    shutil.copy(library_file, source / "wexlor" / "libwexlor.so.0")
    venv = tmp_path / "venv"
    env = clean_environment(PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_CACHE_DIR="1")
    with_scapy = interpreter == "running"
    run([python3, "-m", "venv", *(["--system-site-packages"] if with_scapy else []), venv],
        env=env)
    python = venv / "bin" / "python"
    run([python, "-m", "pip", "install", source], cwd=tmp_path, env=env)

    (dist_info,) = (venv / "lib").glob("python3*/site-packages/wexlor-*.dist-info")
    wheel = (dist_info / "WHEEL").read_text()
    assert "Root-Is-Purelib: false" in wheel
    assert re.search(r"^Tag: py3-none-linux_\w+$", wheel, re.M), wheel
    metadata = (dist_info / "METADATA").read_text()
    assert "License: MIT" in metadata and "MIT License" in metadata
    assert (dist_info / "licenses" / "LICENSE").read_text().startswith("MIT License")

    installed = venv / "lib"
    script = "import wexlor\nprint(wexlor.__file__)\nprint(wexlor.library_path())\n"
    script += docs_examples()[0] if with_scapy else \
        "print(wexlor.Stream('ipv4-fragments', 1, 2).statistics())\n"
    for variable, expected in ((library_file, os.path.realpath(library_file)), (None, None)):
        extra = {"WEXLOR_LIBRARY": variable} if variable else {}
        out = run([python, "-c", script], cwd=tmp_path, env=clean_environment(**extra))
        module, loaded = out.splitlines()[:2]
        assert module.startswith(str(installed)), out
        if expected:
            assert loaded == expected
        else:
            assert loaded.startswith(str(installed)) and "libwexlor.so.0" in loaded
        assert ("the datagram is whole again" if with_scapy else "received_frames=0") in out
    # The front end needs no scapy: it reads and writes captures as raw records.
    front_end = subprocess.run([python, "-m", "wexlor", "in.pcap", "out.pcap"], cwd=tmp_path,
                               env=env, stderr=subprocess.PIPE, text=True, check=False)
    assert front_end.returncode == 3
    assert "cannot open input 'in.pcap': No such file or directory" in front_end.stderr


def test_wheel_without_a_library_is_for_any_platform(tmp_path):
    sys.path.insert(0, os.path.join(ROOT, "python"))
    try:
        import build_backend
    finally:
        sys.path.pop(0)
    if any(build_backend._is_library(name) for name in os.listdir(
            os.path.join(ROOT, "python", "wexlor"))):
        pytest.skip("a library was copied into python/wexlor/")
    assert build_backend.build_wheel(str(tmp_path)) == "wexlor-%s-py3-none-any.whl" \
        % wexlor.__version__

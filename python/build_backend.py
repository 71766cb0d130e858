"""The package's build backend: wheels and source archives with the standard library alone.

pip runs it from this directory (``backend-path`` in pyproject.toml), so installing needs
neither setuptools nor the ``wheel`` module, nor a network: any ``python3 -m pip install
./python`` works offline, whichever interpreter it is. The metadata comes from the
``[project]`` table of pyproject.toml.

A wheel holds the ``wexlor`` package and, when a built ``libwexlor.so`` was copied into
``wexlor/``, that library too; it is then tagged for this platform (``py3-none-<platform>``)
instead of ``py3-none-any``, since the library runs on this platform only.
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import sysconfig
import tarfile
import zipfile
from typing import Any, Dict, List, Mapping, Optional, Tuple

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = "wexlor"
# What a source archive holds besides the package.
SOURCE_FILES = ("pyproject.toml", "build_backend.py", "README.md", "LICENSE")


def get_requires_for_build_wheel(config_settings: Optional[Mapping[str, Any]] = None
                                 ) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[Mapping[str, Any]] = None
                                 ) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings: Optional[Mapping[str, Any]] = None
                                    ) -> List[str]:
    return []


def build_wheel(wheel_directory: str, config_settings: Optional[Mapping[str, Any]] = None,
                metadata_directory: Optional[str] = None) -> str:
    files = [(os.path.join(PACKAGE, name), path) for name, path in _package_files()]
    return _write_wheel(wheel_directory, files, {})


def build_editable(wheel_directory: str, config_settings: Optional[Mapping[str, Any]] = None,
                   metadata_directory: Optional[str] = None) -> str:
    """A wheel whose .pth file puts this directory on sys.path: the source tree is used."""
    return _write_wheel(wheel_directory, [], {"__editable__.%s.pth" % PACKAGE: HERE + "\n"})


def build_sdist(sdist_directory: str, config_settings: Optional[Mapping[str, Any]] = None) -> str:
    project = _project()
    base = "%s-%s" % (project["name"], project["version"])
    path = os.path.join(sdist_directory, base + ".tar.gz")
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for name in SOURCE_FILES:
            archive.add(os.path.join(HERE, name), arcname="%s/%s" % (base, name))
        for name, source in _package_files(with_library=False):
            archive.add(source, arcname="%s/%s/%s" % (base, PACKAGE, name))
        info = _metadata(project).encode()
        entry = tarfile.TarInfo("%s/PKG-INFO" % base)
        entry.size = len(info)
        archive.addfile(entry, io.BytesIO(info))
    return os.path.basename(path)


def _package_files(with_library: bool = True) -> List[Tuple[str, str]]:
    """(name inside the package, path) of the package's files: its modules, py.typed and a
    library copied beside them."""
    directory = os.path.join(HERE, PACKAGE)
    found = []
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if not os.path.isfile(path):
            continue
        if name.endswith(".py") or name == "py.typed" or (with_library and _is_library(name)):
            found.append((name, path))
    return found


def _is_library(name: str) -> bool:
    return re.fullmatch(r"libwexlor\.(so(\.[0-9.]+)?|[0-9.]*dylib)", name) is not None


def _write_wheel(wheel_directory: str, files: List[Tuple[str, str]],
                 generated: Dict[str, str]) -> str:
    project = _project()
    name, version = project["name"], project["version"]
    platform = any(_is_library(os.path.basename(entry)) for entry, _ in files)
    tag = "py3-none-" + _platform_tag() if platform else "py3-none-any"
    dist_info = "%s-%s.dist-info" % (name, version)
    wheel_name = "%s-%s-%s.whl" % (name, version, tag)
    contents: List[Tuple[str, bytes]] = []
    for entry, path in files:
        with open(path, "rb") as source:
            contents.append((entry.replace(os.sep, "/"), source.read()))
    contents += [(entry, text.encode()) for entry, text in generated.items()]
    with open(os.path.join(HERE, "LICENSE"), "rb") as licence:
        contents.append(("%s/licenses/LICENSE" % dist_info, licence.read()))
    contents.append(("%s/METADATA" % dist_info, _metadata(project).encode()))
    contents.append(("%s/WHEEL" % dist_info,
                     ("Wheel-Version: 1.0\nGenerator: wexlor build_backend\n"
                      "Root-Is-Purelib: %s\nTag: %s\n"
                      % ("false" if platform else "true", tag)).encode()))
    record = "%s/RECORD" % dist_info
    lines = ["%s,sha256=%s,%d" % (entry, _digest(data), len(data)) for entry, data in contents]
    lines.append("%s,," % record)
    contents.append((record, ("\n".join(lines) + "\n").encode()))
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w",
                         zipfile.ZIP_DEFLATED) as wheel:
        for entry, data in contents:
            info = zipfile.ZipInfo(entry, date_time=(2026, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if _is_library(os.path.basename(entry)) else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return wheel_name


def _platform_tag() -> str:
    return re.sub(r"[-.]", "_", sysconfig.get_platform())


def _digest(data: bytes) -> str:
    return base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def _metadata(project: Dict[str, Any]) -> str:
    lines = ["Metadata-Version: 2.1", "Name: %s" % project["name"],
             "Version: %s" % project["version"], "Summary: %s" % project["description"],
             "Requires-Python: %s" % project["requires-python"],
             "License: %s" % project["license"]["text"]]
    lines += ["Classifier: %s" % classifier for classifier in project["classifiers"]]
    lines.append("Description-Content-Type: text/markdown")
    with open(os.path.join(HERE, project["readme"]), encoding="utf-8") as readme:
        return "\n".join(lines) + "\n\n" + readme.read()


def _project() -> Dict[str, Any]:
    with open(os.path.join(HERE, "pyproject.toml"), encoding="utf-8") as file:
        text = file.read()
    try:
        import tomllib
    except ImportError:  # Python before 3.11
        return _read_project_table(text)
    return tomllib.loads(text)["project"]  # type: ignore[no-any-return]


def _read_project_table(text: str) -> Dict[str, Any]:
    """The [project] table of this package's pyproject.toml, which holds only strings, lists
    of strings and one inline table of a string: enough TOML for it."""
    match = re.search(r"^\[project\]\n(.*?)(?=^\[|\Z)", text, re.S | re.M)
    assert match, "pyproject.toml has no [project] table"
    table: Dict[str, Any] = {}
    for key, value in re.findall(r'^([\w-]+) = (".*?"|\[.*?\]|\{.*?\})\s*$', match.group(1),
                                 re.S | re.M):
        strings = re.findall(r'"((?:[^"\\]|\\.)*)"', value)
        if value.startswith("["):
            table[key] = strings
        elif value.startswith("{"):
            table[key] = dict(zip(re.findall(r"(\w+) =", value), strings))
        else:
            table[key] = strings[0]
    return table

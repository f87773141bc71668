"""A PEP 517 build backend of the standard library alone, so that
`pip install ./python` works offline in a fresh virtual environment, which
has neither setuptools' wheel support nor a package index to fetch it from.

It builds the one pure-Python package of this folder into a wheel."""

import base64
import hashlib
import io
import os
import tarfile
import zipfile

NAME = "orvamail"
VERSION = "1.0.0"
SUMMARY = "SendMail objects of the OrvaMail automation server from Python, through IDispatch"
_HERE = os.path.dirname(os.path.abspath(__file__))
_DIST_INFO = "%s-%s.dist-info" % (NAME, VERSION)


def _package_files():
    """(path in the wheel, path on disk) of the package: its modules and py.typed."""
    folder = os.path.join(_HERE, NAME)
    for name in sorted(os.listdir(folder)):
        if name.endswith(".py") or name == "py.typed":
            yield "%s/%s" % (NAME, name), os.path.join(folder, name)


def _metadata():
    with open(os.path.join(_HERE, "README.md"), encoding="utf-8") as readme:
        description = readme.read()
    return ("Metadata-Version: 2.1\nName: %s\nVersion: %s\nSummary: %s\n"
            "Requires-Python: >=3.8\nDescription-Content-Type: text/markdown\n\n%s"
            % (NAME, VERSION, SUMMARY, description))


_WHEEL = "Wheel-Version: 1.0\nGenerator: orvamail build_backend\nRoot-Is-Purelib: true\nTag: py3-none-any\n"


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d\n" % (path, digest, len(data))


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    folder = os.path.join(metadata_directory, _DIST_INFO)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "METADATA"), "w", encoding="utf-8") as out:
        out.write(_metadata())
    with open(os.path.join(folder, "WHEEL"), "w", encoding="utf-8") as out:
        out.write(_WHEEL)
    return _DIST_INFO


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    name = "%s-%s-py3-none-any.whl" % (NAME, VERSION)
    record = ""
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        entries = [(inside, open(path, "rb").read()) for inside, path in _package_files()]
        entries.append((_DIST_INFO + "/METADATA", _metadata().encode()))
        entries.append((_DIST_INFO + "/WHEEL", _WHEEL.encode()))
        for inside, data in entries:
            wheel.writestr(inside, data)
            record += _record_line(inside, data)
        record += _DIST_INFO + "/RECORD,,\n"
        wheel.writestr(_DIST_INFO + "/RECORD", record)
    return name


def build_sdist(sdist_directory, config_settings=None):
    name = "%s-%s" % (NAME, VERSION)
    path = os.path.join(sdist_directory, name + ".tar.gz")
    with tarfile.open(path, "w:gz") as sdist:
        for extra in ("pyproject.toml", "build_backend.py", "README.md"):
            sdist.add(os.path.join(_HERE, extra), arcname="%s/%s" % (name, extra))
        for inside, on_disk in _package_files():
            sdist.add(on_disk, arcname="%s/%s" % (name, inside))
        info = tarfile.TarInfo("%s/PKG-INFO" % name)
        data = _metadata().encode()
        info.size = len(data)
        sdist.addfile(info, io.BytesIO(data))
    return os.path.basename(path)

"""Where SendMail objects come from: the server registered for a ProgID,
activated through the runtime, or an OrvaMail.so loaded directly."""

import ctypes
import os
import re
import sys
from typing import Dict, List, Optional

from . import _runtime
from . import _types as t
from ._dispatch import DispatchObject, OrvaMailError

try:
    from . import _locations
except ImportError:  # the sources, not a built or installed copy
    _locations = None

_loaded: Dict[str, ctypes.CDLL] = {}

_DEFAULT_STORE = "/etc/orvamail/registry.reg"
_SERVER_KEY = "HKEY_CLASSES_ROOT\\CLSID\\%s\\InprocServer32" % t.CLSID_SENDMAIL_TEXT


def _store_path() -> str:
    """The registry store the runtime reads: $ORVAMAIL_REGISTRY, else the default."""
    return os.environ.get("ORVAMAIL_REGISTRY") or _DEFAULT_STORE


def _registered_server() -> Optional[str]:
    """The library the store registers for SendMail, read from the store's
    text, or None when it registers none or cannot be read."""
    try:
        with open(_store_path(), encoding="utf-8", errors="replace") as store:
            text = store.read()
    except OSError:
        return None
    in_key = False
    for line in text.splitlines():
        if line.startswith("["):
            in_key = line.strip().lower() == "[%s]" % _SERVER_KEY.lower()
        elif in_key:
            found = re.match(r'@="((?:[^"\\]|\\.)*)"\s*$', line)
            if found:
                return re.sub(r"\\(.)", r"\1", found.group(1))
    return None


def _installed_servers() -> List[str]:
    """Where an installation of OrvaMail puts the server: the place this
    copy of the module was built or installed for, then the usual prefixes."""
    places = [_locations.SERVER] if _locations is not None else []
    for prefix in (sys.prefix, "/usr/local", "/usr"):
        places.append(os.path.join(prefix, "lib", "orvamail", "OrvaMail.so"))
    return places


def find_server(path: Optional[str] = None) -> str:
    """The OrvaMail.so to load: `path` when given; else $ORVAMAIL_SERVER;
    else the library registered for OrvaMail.SendMail in the registry store
    ($ORVAMAIL_REGISTRY, else /etc/orvamail/registry.reg); else the first
    installed one (see _installed_servers). Raises OrvaMailError
    (CO_E_DLLNOTFOUND) naming every place tried when none exists."""
    if path:
        return os.path.abspath(path)
    tried = []
    for where, candidate in ([("$ORVAMAIL_SERVER", os.environ.get("ORVAMAIL_SERVER")),
                              ("the registration in " + _store_path(), _registered_server())] +
                             [("the installation", p) for p in _installed_servers()]):
        if candidate and os.path.isfile(candidate):
            return os.path.abspath(candidate)
        if candidate:
            tried.append("%s (%s)" % (candidate, where))
        else:
            tried.append(where + ": none")
    raise OrvaMailError("cannot find OrvaMail.so; tried " + "; ".join(tried) +
                        "; pass its path or set ORVAMAIL_SERVER", t.CO_E_DLLNOTFOUND)


def _library(path: str) -> ctypes.CDLL:
    """Each library is loaded once and stays loaded, so that no object can
    outlive its code."""
    library = _loaded.get(path)
    if library is None:
        try:
            library = ctypes.CDLL(path)
        except OSError as error:
            raise OrvaMailError("cannot load %s: %s" % (path, error), t.CO_E_DLLNOTFOUND) from None
        _loaded[path] = library
    return library


def runtime(path: Optional[str] = None) -> _runtime.Runtime:
    """The runtime library at `path`; by default the one built or installed
    with this module, else the one the server that find_server() finds was
    linked with."""
    if path:
        return _runtime.Runtime(_library(path))
    if _locations is not None and os.path.isfile(_locations.RUNTIME):
        return _runtime.Runtime(_library(_locations.RUNTIME))
    return _runtime.Runtime(_library(find_server()))


def create_object(progid: str = "OrvaMail.SendMail",
                  runtime_path: Optional[str] = None) -> DispatchObject:
    """A new object of the class registered for `progid`, activated through
    the runtime (CLSIDFromProgID, then CoCreateInstance), as a script engine
    creates it. The registry store is the one the runtime uses:
    ORVAMAIL_REGISTRY, else /etc/orvamail/registry.reg."""
    rt = runtime(runtime_path)
    clsid = t.GUID()
    hresult = rt.CLSIDFromProgID(_runtime.utf16(progid), ctypes.byref(clsid))
    if hresult < 0:
        raise OrvaMailError("%s is not registered" % progid, hresult)
    dispatch = ctypes.c_void_p()
    rt.SetErrorInfo(0, None)
    hresult = rt.CoCreateInstance(ctypes.byref(clsid), None, t.CLSCTX_INPROC_SERVER,
                                  ctypes.byref(t.IID_IDispatch), ctypes.byref(dispatch))
    if hresult < 0:
        raise OrvaMailError(_failure("creating " + progid, rt), hresult)
    return DispatchObject(dispatch, rt)


def _failure(what: str, rt: _runtime.Runtime) -> str:
    description = rt.error_description()
    return "%s failed%s" % (what, ": " + description if description else "")


class Server:
    """An OrvaMail.so loaded directly, the one find_server(path) finds; no
    registration is needed."""

    def __init__(self, path: Optional[str] = None) -> None:
        self.path = find_server(path)
        self._library = _library(self.path)
        # The server's lookups reach the runtime it was linked with, the one
        # that allocates the strings its objects hand out.
        self._runtime = _runtime.Runtime(self._library)

    def _entry(self, name, *argtypes):
        function = getattr(self._library, name)
        function.restype = t.HRESULT
        function.argtypes = argtypes
        return function

    def create(self) -> DispatchObject:
        """A new SendMail object through the library's class object."""
        get_class_object = self._entry(
            "DllGetClassObject", ctypes.POINTER(t.GUID), ctypes.POINTER(t.GUID),
            ctypes.POINTER(ctypes.c_void_p))
        factory = ctypes.c_void_p()
        hresult = get_class_object(ctypes.byref(t.CLSID_SendMail),
                                   ctypes.byref(t.IID_IClassFactory), ctypes.byref(factory))
        if hresult < 0:
            raise OrvaMailError("%s has no SendMail class object" % self.path, hresult)
        try:
            create_instance = _runtime.method(
                factory, 3, t.HRESULT, ctypes.c_void_p, ctypes.POINTER(t.GUID),
                ctypes.POINTER(ctypes.c_void_p))
            dispatch = ctypes.c_void_p()
            self._runtime.SetErrorInfo(0, None)
            hresult = create_instance(None, ctypes.byref(t.IID_IDispatch), ctypes.byref(dispatch))
        finally:
            _runtime.release(factory)
        if hresult < 0:
            raise OrvaMailError(_failure("creating a SendMail object", self._runtime), hresult)
        return DispatchObject(dispatch, self._runtime)

    def register(self) -> None:
        """DllRegisterServer: records OrvaMail.SendMail in the registry store."""
        hresult = self._entry("DllRegisterServer")()
        if hresult < 0:
            raise OrvaMailError("DllRegisterServer of %s failed" % self.path, hresult)

    def unregister(self) -> None:
        """DllUnregisterServer: removes that registration."""
        hresult = self._entry("DllUnregisterServer")()
        if hresult < 0:
            raise OrvaMailError("DllUnregisterServer of %s failed" % self.path, hresult)

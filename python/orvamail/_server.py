"""Where SendMail objects come from: the server registered for a ProgID,
activated through the runtime, or an OrvaMail.so loaded directly."""

import ctypes
import os

from . import _runtime
from . import _types as t
from ._dispatch import DispatchObject, OrvaMailError

try:
    from . import _locations
except ImportError:  # the sources, not a built or installed copy
    _locations = None

_loaded = {}


def _library(path):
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


def _bundled(name):
    if _locations is None:
        raise OrvaMailError("this copy of the module does not know where %s is; "
                            "pass its path" % name, t.CO_E_DLLNOTFOUND)
    return getattr(_locations, name)


def runtime(path=None):
    """The runtime library at `path`, by default the one built or installed
    with this module."""
    return _runtime.Runtime(_library(path or _bundled("RUNTIME")))


def create_object(progid="OrvaMail.SendMail", runtime_path=None):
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


def _failure(what, rt):
    description = rt.error_description()
    return "%s failed%s" % (what, ": " + description if description else "")


class Server:
    """An OrvaMail.so loaded directly, by default the one built or installed
    with this module; no registration is needed."""

    def __init__(self, path=None):
        self.path = os.path.abspath(path or _bundled("SERVER"))
        self._library = _library(self.path)
        # The server's lookups reach the runtime it was linked with, the one
        # that allocates the strings its objects hand out.
        self._runtime = _runtime.Runtime(self._library)

    def _entry(self, name, *argtypes):
        function = getattr(self._library, name)
        function.restype = t.HRESULT
        function.argtypes = argtypes
        return function

    def create(self):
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

    def register(self):
        """DllRegisterServer: records OrvaMail.SendMail in the registry store."""
        hresult = self._entry("DllRegisterServer")()
        if hresult < 0:
            raise OrvaMailError("DllRegisterServer of %s failed" % self.path, hresult)

    def unregister(self):
        """DllUnregisterServer: removes that registration."""
        hresult = self._entry("DllUnregisterServer")()
        if hresult < 0:
            raise OrvaMailError("DllUnregisterServer of %s failed" % self.path, hresult)

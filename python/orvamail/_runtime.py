"""The runtime functions the module calls, and calls by vtable slot.

One runtime library serves a process: the server allocates the BSTRs that
this module frees, so both must use the same copy of it.
"""

import ctypes
import functools

from . import _types as t


def method(interface, slot, restype, *argtypes):
    """Slot `slot` of the interface's vtable, bound to the interface."""
    vtable = ctypes.cast(interface, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
    function = ctypes.CFUNCTYPE(restype, ctypes.c_void_p, *argtypes)(vtable[slot])
    return functools.partial(function, interface)


def release(interface):
    """IUnknown::Release; returns the new reference count."""
    return method(interface, 2, ctypes.c_uint32)()


def utf16(text):
    """A NUL-terminated UTF-16 buffer for an OLECHAR* argument."""
    return ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0")


class Runtime:
    """The runtime functions found through `library`: the runtime itself, or
    a server library, whose lookups reach the runtime it was linked with."""

    def __init__(self, library):
        self.library = library
        self.SysAllocStringLen = self._function(
            "SysAllocStringLen", t.BSTR, ctypes.c_char_p, ctypes.c_uint32)
        self.SysFreeString = self._function("SysFreeString", None, t.BSTR)
        self.SysStringLen = self._function("SysStringLen", ctypes.c_uint32, t.BSTR)
        self.VariantInit = self._function("VariantInit", None, ctypes.POINTER(t.VARIANT))
        self.VariantClear = self._function("VariantClear", t.HRESULT, ctypes.POINTER(t.VARIANT))
        self.GetErrorInfo = self._function(
            "GetErrorInfo", t.HRESULT, ctypes.c_uint32, ctypes.POINTER(ctypes.c_void_p))
        self.SetErrorInfo = self._function(
            "SetErrorInfo", t.HRESULT, ctypes.c_uint32, ctypes.c_void_p)
        self.CLSIDFromProgID = self._function(
            "CLSIDFromProgID", t.HRESULT, ctypes.c_char_p, ctypes.POINTER(t.GUID))
        self.CoCreateInstance = self._function(
            "CoCreateInstance", t.HRESULT, ctypes.POINTER(t.GUID), ctypes.c_void_p,
            ctypes.c_uint32, ctypes.POINTER(t.GUID), ctypes.POINTER(ctypes.c_void_p))

    def _function(self, name, restype, *argtypes):
        function = getattr(self.library, name)
        function.restype = restype
        function.argtypes = argtypes
        return function

    def bstr(self, text):
        """A new BSTR holding `text`; the caller frees it."""
        units = text.encode("utf-16-le", "surrogatepass")
        value = self.SysAllocStringLen(units, len(units) // 2)
        if not value:
            raise MemoryError("SysAllocStringLen")
        return value

    def text(self, bstr):
        """The text of a BSTR (a null BSTR is empty), which stays owned by the caller."""
        if not bstr:
            return ""
        length = self.SysStringLen(bstr)
        return ctypes.string_at(bstr, length * 2).decode("utf-16-le", "replace")

    def take_text(self, bstr):
        """The text of a BSTR, which is freed."""
        try:
            return self.text(bstr)
        finally:
            self.SysFreeString(bstr)

    def error_description(self):
        """The description of the error information on this thread, taken
        from it, or an empty text."""
        info = ctypes.c_void_p()
        if self.GetErrorInfo(0, ctypes.byref(info)) != t.S_OK or not info:
            return ""
        try:
            description = t.BSTR()
            get_description = method(info, 5, t.HRESULT, ctypes.POINTER(t.BSTR))
            if get_description(ctypes.byref(description)) < 0:
                return ""
            return self.take_text(description)
        finally:
            release(info)

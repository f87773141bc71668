"""The runtime's value layouts and constants on LP64 Linux, as ctypes sees them.

They follow include/orvamail/olert/types.h: GUID 16 bytes, VARIANT 24 bytes
(vt at 0, the value at 8), DISPPARAMS 24, EXCEPINFO 64.
"""

import ctypes
import uuid

HRESULT = ctypes.c_int32
BSTR = ctypes.c_void_p


def _hr(value):
    """An HRESULT as the signed 32-bit number that ctypes returns."""
    return value - (1 << 32) if value & 0x80000000 else value


S_OK = 0
S_FALSE = 1
E_POINTER = _hr(0x80004003)
CO_E_DLLNOTFOUND = _hr(0x800401F8)
E_NOTIMPL = _hr(0x80004001)
DISP_E_MEMBERNOTFOUND = _hr(0x80020003)
DISP_E_UNKNOWNNAME = _hr(0x80020006)
DISP_E_EXCEPTION = _hr(0x80020009)
DISP_E_BADPARAMCOUNT = _hr(0x8002000E)

DISPATCH_METHOD = 0x1
DISPATCH_PROPERTYGET = 0x2
DISPATCH_PROPERTYPUT = 0x4
DISPID_PROPERTYPUT = -3
LOCALE_USER_DEFAULT = 0x400
CLSCTX_INPROC_SERVER = 0x1

VT_EMPTY = 0
VT_NULL = 1
VT_I2 = 2
VT_I4 = 3
VT_R4 = 4
VT_R8 = 5
VT_BSTR = 8
VT_BOOL = 11
VT_I1 = 16
VT_UI1 = 17
VT_UI2 = 18
VT_UI4 = 19
VT_I8 = 20
VT_UI8 = 21
VT_INT = 22
VT_UINT = 23

VARIANT_TRUE = -1
VARIANT_FALSE = 0


class GUID(ctypes.Structure):
    _fields_ = [
        ("Data1", ctypes.c_uint32),
        ("Data2", ctypes.c_uint16),
        ("Data3", ctypes.c_uint16),
        ("Data4", ctypes.c_uint8 * 8),
    ]

    @classmethod
    def parse(cls, text):
        """A GUID from its text form, with or without braces."""
        guid = cls()
        # bytes_le has the memory order of the first three fields.
        ctypes.memmove(ctypes.byref(guid), uuid.UUID(text).bytes_le, 16)
        return guid


class _VariantValue(ctypes.Union):
    _fields_ = [
        ("llVal", ctypes.c_int64),
        ("ullVal", ctypes.c_uint64),
        ("lVal", ctypes.c_int32),
        ("ulVal", ctypes.c_uint32),
        ("iVal", ctypes.c_int16),
        ("uiVal", ctypes.c_uint16),
        ("cVal", ctypes.c_int8),
        ("bVal", ctypes.c_uint8),
        ("fltVal", ctypes.c_float),
        ("dblVal", ctypes.c_double),
        ("boolVal", ctypes.c_int16),
        ("bstrVal", BSTR),
        ("record", ctypes.c_void_p * 2),
    ]


class VARIANT(ctypes.Structure):
    _anonymous_ = ("value",)
    _fields_ = [
        ("vt", ctypes.c_uint16),
        ("wReserved1", ctypes.c_uint16),
        ("wReserved2", ctypes.c_uint16),
        ("wReserved3", ctypes.c_uint16),
        ("value", _VariantValue),
    ]


class DISPPARAMS(ctypes.Structure):
    _fields_ = [
        ("rgvarg", ctypes.POINTER(VARIANT)),
        ("rgdispidNamedArgs", ctypes.POINTER(ctypes.c_int32)),
        ("cArgs", ctypes.c_uint32),
        ("cNamedArgs", ctypes.c_uint32),
    ]


class EXCEPINFO(ctypes.Structure):
    pass


EXCEPINFO._fields_ = [
    ("wCode", ctypes.c_uint16),
    ("wReserved", ctypes.c_uint16),
    ("bstrSource", BSTR),
    ("bstrDescription", BSTR),
    ("bstrHelpFile", BSTR),
    ("dwHelpContext", ctypes.c_uint32),
    ("pvReserved", ctypes.c_void_p),
    ("pfnDeferredFillIn", ctypes.CFUNCTYPE(HRESULT, ctypes.POINTER(EXCEPINFO))),
    ("scode", ctypes.c_int32),
]

assert ctypes.sizeof(GUID) == 16
assert ctypes.sizeof(VARIANT) == 24
assert ctypes.sizeof(DISPPARAMS) == 24
assert ctypes.sizeof(EXCEPINFO) == 64

IID_IUnknown = GUID.parse("00000000-0000-0000-C000-000000000046")
IID_IClassFactory = GUID.parse("00000001-0000-0000-C000-000000000046")
IID_IDispatch = GUID.parse("00020400-0000-0000-C000-000000000046")
IID_NULL = GUID()
CLSID_SENDMAIL_TEXT = "{2F20C83D-99E6-481C-8001-AC71440A1F33}"
CLSID_SendMail = GUID.parse(CLSID_SENDMAIL_TEXT)


_HRESULT_NAMES = {
    0x00000000: "S_OK", 0x00000001: "S_FALSE",
    0x80004001: "E_NOTIMPL", 0x80004002: "E_NOINTERFACE", 0x80004003: "E_POINTER",
    0x80004005: "E_FAIL", 0x8000FFFF: "E_UNEXPECTED", 0x8007000E: "E_OUTOFMEMORY",
    0x80070057: "E_INVALIDARG", 0x80040110: "CLASS_E_NOAGGREGATION",
    0x80040111: "CLASS_E_CLASSNOTAVAILABLE", 0x80040154: "REGDB_E_CLASSNOTREG",
    0x800401F3: "CO_E_CLASSSTRING", 0x800401F8: "CO_E_DLLNOTFOUND",
    0x80020003: "DISP_E_MEMBERNOTFOUND", 0x80020004: "DISP_E_PARAMNOTFOUND",
    0x80020005: "DISP_E_TYPEMISMATCH", 0x80020006: "DISP_E_UNKNOWNNAME",
    0x80020008: "DISP_E_BADVARTYPE", 0x80020009: "DISP_E_EXCEPTION",
    0x8002000A: "DISP_E_OVERFLOW", 0x8002000E: "DISP_E_BADPARAMCOUNT",
    0x8002000F: "DISP_E_PARAMNOTOPTIONAL",
}


def hresult_name(hresult: int):
    """The symbolic name of an HRESULT, or None when it has none here."""
    return _HRESULT_NAMES.get(hresult & 0xFFFFFFFF)


def hresult_text(hresult: int) -> str:
    """'DISP_E_EXCEPTION (0x80020009)', or '0x80041234' for an HRESULT without
    a name; `hresult` may be signed or unsigned."""
    code = "0x%08X" % (hresult & 0xFFFFFFFF)
    name = hresult_name(hresult)
    return "%s (%s)" % (name, code) if name else code

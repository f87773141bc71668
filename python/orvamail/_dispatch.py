"""Late binding through IDispatch, as a script engine does it: every member is
looked up by name with GetIDsOfNames and reached with Invoke."""

import ctypes
from typing import Any, List, Optional

from . import _runtime
from . import _types as t


class OrvaMailError(Exception):
    """A call into the runtime or the server failed with `hresult` (a signed
    32-bit number); the message names it, e.g. "writing Priority failed:
    DISP_E_TYPEMISMATCH (0x80020005)"."""

    def __init__(self, message: str, hresult: int) -> None:
        super().__init__("%s: %s" % (message, t.hresult_text(hresult)))
        self.hresult = hresult
        self.hresult_name: Optional[str] = t.hresult_name(hresult)


class DispatchError(OrvaMailError):
    """A member failed and reported error information (Invoke returned
    DISP_E_EXCEPTION): `scode` is the member's own failure code."""

    def __init__(self, member: str, scode: int, source: str, description: str) -> None:
        super().__init__("%s failed: %s: %s [%s]" % (member, source, description,
                                                     t.hresult_text(scode)),
                         t.DISP_E_EXCEPTION)
        self.member = member
        self.scode = scode
        self.source = source
        self.description = description


def _to_variant(runtime, value, variant):
    """Fills `variant` with a Python value; the caller clears it."""
    if value is None:
        variant.vt = t.VT_EMPTY
    elif isinstance(value, bool):
        variant.vt = t.VT_BOOL
        variant.boolVal = t.VARIANT_TRUE if value else t.VARIANT_FALSE
    elif isinstance(value, int):
        if not -2**31 <= value < 2**31:
            raise OverflowError("%d does not fit a 32-bit integer" % value)
        variant.vt = t.VT_I4
        variant.lVal = value
    elif isinstance(value, float):
        variant.vt = t.VT_R8
        variant.dblVal = value
    elif isinstance(value, str):
        variant.vt = t.VT_BSTR
        variant.bstrVal = runtime.bstr(value)
    else:
        raise TypeError("cannot pass a %s to an automation member" % type(value).__name__)


_INTEGER_FIELDS = {
    t.VT_I1: "cVal", t.VT_UI1: "bVal", t.VT_I2: "iVal", t.VT_UI2: "uiVal",
    t.VT_I4: "lVal", t.VT_UI4: "ulVal", t.VT_INT: "lVal", t.VT_UINT: "ulVal",
    t.VT_I8: "llVal", t.VT_UI8: "ullVal",
}


def _from_variant(runtime, variant):
    vt = variant.vt
    if vt in (t.VT_EMPTY, t.VT_NULL):
        return None
    if vt == t.VT_BSTR:
        return runtime.text(variant.bstrVal)
    if vt == t.VT_BOOL:
        return variant.boolVal != 0
    if vt in _INTEGER_FIELDS:
        return getattr(variant, _INTEGER_FIELDS[vt])
    if vt == t.VT_R8:
        return variant.dblVal
    if vt == t.VT_R4:
        return variant.fltVal
    raise TypeError("the member returned a value of variant type %d" % vt)


# Slots of the vtables this module calls.
_GET_TYPE_INFO = 4          # IDispatch
_GET_TYPE_ATTR = 3          # ITypeInfo
_GET_FUNC_DESC = 5
_GET_NAMES = 7
_RELEASE_TYPE_ATTR = 19
_RELEASE_FUNC_DESC = 20
_TYPE_ATTR_FUNCS = 48       # the offset of TYPEATTR.cFuncs on LP64


def _member_names(dispatch: ctypes.c_void_p, runtime: "_runtime.Runtime") -> List[str]:
    """Each function's name in the type information, once: a property's get
    and put share theirs."""
    info = ctypes.c_void_p()
    get_type_info = _runtime.method(dispatch, _GET_TYPE_INFO, t.HRESULT, ctypes.c_uint32,
                                    ctypes.c_uint32, ctypes.POINTER(ctypes.c_void_p))
    hresult = get_type_info(0, t.LOCALE_USER_DEFAULT, ctypes.byref(info))
    if hresult < 0 or not info:
        raise OrvaMailError("the object has no type information", hresult)
    names: List[str] = []
    try:
        attr = ctypes.c_void_p()
        hresult = _runtime.method(info, _GET_TYPE_ATTR, t.HRESULT,
                                  ctypes.POINTER(ctypes.c_void_p))(ctypes.byref(attr))
        if hresult < 0:
            raise OrvaMailError("reading the type information failed", hresult)
        count = ctypes.c_uint16.from_address(attr.value + _TYPE_ATTR_FUNCS).value
        _runtime.method(info, _RELEASE_TYPE_ATTR, None, ctypes.c_void_p)(attr)
        for index in range(count):
            desc = ctypes.c_void_p()
            if _runtime.method(info, _GET_FUNC_DESC, t.HRESULT, ctypes.c_uint32,
                               ctypes.POINTER(ctypes.c_void_p))(index, ctypes.byref(desc)) < 0:
                continue
            memid = ctypes.c_int32.from_address(desc.value).value
            _runtime.method(info, _RELEASE_FUNC_DESC, None, ctypes.c_void_p)(desc)
            name = t.BSTR()
            got = ctypes.c_uint32()
            get_names = _runtime.method(info, _GET_NAMES, t.HRESULT, ctypes.c_int32,
                                        ctypes.POINTER(t.BSTR), ctypes.c_uint32,
                                        ctypes.POINTER(ctypes.c_uint32))
            if get_names(memid, ctypes.byref(name), 1, ctypes.byref(got)) >= 0 and got.value:
                text = runtime.take_text(name)
                if text not in names:
                    names.append(text)
    finally:
        _runtime.release(info)
    return names


class DispatchObject:
    """An automation object reached by name. Properties read and write as
    attributes, methods are called as attributes:

        mail.Body = "Hello"
        mail.AddRecipients("ann@example.org")
        mail.SendMail()
        print(mail.Result, mail.ResultString)

    A name the object does not have raises AttributeError; dir() lists the
    members its type information describes.

    Threads: the server makes the calls on one object take turns, so an
    object shared between threads never crashes, but the threads then build
    one request together: a SendMail sends whatever every thread has set
    since the last one, and each reset clears the others' values. Give each
    thread an object of its own; objects share nothing.

    The reference is released by release(), at the end of a with block, or
    when the object is collected, whichever comes first.
    """

    def __init__(self, dispatch: ctypes.c_void_p, runtime: "_runtime.Runtime") -> None:
        object.__setattr__(self, "_dispatch", dispatch)
        object.__setattr__(self, "_runtime", runtime)
        object.__setattr__(self, "_dispids", {})
        object.__setattr__(self, "_members", None)

    def __enter__(self) -> "DispatchObject":
        return self

    def __exit__(self, *exc: object) -> bool:
        self.release()
        return False

    def __del__(self) -> None:
        self.release()

    def __dir__(self) -> List[str]:
        return sorted(set(object.__dir__(self)) | set(self.members()))

    def members(self) -> List[str]:
        """The names of the object's properties and methods, from its type
        information (IDispatch::GetTypeInfo), in the order it gives them."""
        if self._members is None:
            object.__setattr__(self, "_members", _member_names(self._pointer(), self._runtime))
        return list(self._members)

    def release(self) -> None:
        """Drops the reference to the object; later calls raise an error."""
        dispatch = self.__dict__.get("_dispatch")
        if dispatch:
            object.__setattr__(self, "_dispatch", None)
            _runtime.release(dispatch)

    def __getattr__(self, name: str) -> Any:
        if name.startswith("_"):
            raise AttributeError(name)
        dispid = self._dispid(name)
        hresult, value = self._invoke(name, dispid, t.DISPATCH_PROPERTYGET, ())
        # A method answers a property get with "member not found" or "bad
        # parameter count": hand out something to call instead.
        if hresult in (t.DISP_E_MEMBERNOTFOUND, t.DISP_E_BADPARAMCOUNT):
            return lambda *args: self._call(name, dispid, args)
        self._check("reading " + name, hresult)
        return value

    def __setattr__(self, name: str, value: Any) -> None:
        if name.startswith("_"):
            raise AttributeError("cannot set %s on an automation object" % name)
        hresult, _ = self._invoke(name, self._dispid(name), t.DISPATCH_PROPERTYPUT, (value,))
        self._check("writing " + name, hresult)

    def _call(self, name, dispid, args):
        hresult, value = self._invoke(name, dispid, t.DISPATCH_METHOD, args)
        self._check("calling " + name, hresult)
        return value

    def _check(self, what, hresult):
        if hresult < 0:
            raise OrvaMailError("%s failed" % what, hresult)

    def _pointer(self):
        if not self._dispatch:
            raise OrvaMailError("the object has been released", t.E_POINTER)
        return self._dispatch

    def _dispid(self, name):
        dispid = self._dispids.get(name)
        if dispid is not None:
            return dispid
        name_units = _runtime.utf16(name)
        names = (ctypes.c_void_p * 1)(ctypes.addressof(name_units))
        result = ctypes.c_int32(-1)
        get_ids = _runtime.method(
            self._pointer(), 5, t.HRESULT, ctypes.POINTER(t.GUID),
            ctypes.POINTER(ctypes.c_void_p), ctypes.c_uint32, ctypes.c_uint32,
            ctypes.POINTER(ctypes.c_int32))
        hresult = get_ids(ctypes.byref(t.IID_NULL), names, 1, t.LOCALE_USER_DEFAULT,
                          ctypes.byref(result))
        if hresult == t.DISP_E_UNKNOWNNAME:
            raise AttributeError("the object has no member named %s" % name)
        self._check("looking up " + name, hresult)
        self._dispids[name] = result.value
        return result.value

    def _invoke(self, name, dispid, flags, args):
        """Invoke with positional `args`; returns the HRESULT and the result.
        Raises DispatchError when the member reported error information."""
        runtime = self._runtime
        count = len(args)
        variants = (t.VARIANT * max(count, 1))()
        params = t.DISPPARAMS()
        put_id = ctypes.c_int32(t.DISPID_PROPERTYPUT)
        result = t.VARIANT()
        excepinfo = t.EXCEPINFO()
        arg_error = ctypes.c_uint32(0)
        try:
            # The first argument goes last, as Invoke expects.
            for i, value in enumerate(reversed(args)):
                _to_variant(runtime, value, variants[i])
            params.rgvarg = ctypes.cast(variants, ctypes.POINTER(t.VARIANT))
            params.cArgs = count
            if flags == t.DISPATCH_PROPERTYPUT:
                params.rgdispidNamedArgs = ctypes.pointer(put_id)
                params.cNamedArgs = 1
            invoke = _runtime.method(
                self._pointer(), 6, t.HRESULT, ctypes.c_int32, ctypes.POINTER(t.GUID),
                ctypes.c_uint32, ctypes.c_uint16, ctypes.POINTER(t.DISPPARAMS),
                ctypes.POINTER(t.VARIANT), ctypes.POINTER(t.EXCEPINFO),
                ctypes.POINTER(ctypes.c_uint32))
            hresult = invoke(dispid, ctypes.byref(t.IID_NULL), t.LOCALE_USER_DEFAULT, flags,
                             ctypes.byref(params), ctypes.byref(result),
                             ctypes.byref(excepinfo), ctypes.byref(arg_error))
            if hresult == t.DISP_E_EXCEPTION:
                raise self._exception(name, excepinfo)
            return hresult, _from_variant(runtime, result) if hresult >= 0 else None
        finally:
            for i in range(count):
                runtime.VariantClear(ctypes.byref(variants[i]))
            runtime.VariantClear(ctypes.byref(result))

    def _exception(self, name, excepinfo):
        runtime = self._runtime
        if excepinfo.pfnDeferredFillIn:
            excepinfo.pfnDeferredFillIn(ctypes.byref(excepinfo))
        source = runtime.take_text(excepinfo.bstrSource)
        description = runtime.take_text(excepinfo.bstrDescription)
        runtime.SysFreeString(excepinfo.bstrHelpFile)
        scode = excepinfo.scode if excepinfo.scode else excepinfo.wCode
        return DispatchError(name, scode, source, description)

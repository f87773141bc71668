// A client of the registered OrvaMail.dll that reaches the object only
// through IDispatch, as a script engine does: names looked up without
// regard to case, the put flags, the unassigned DISPIDs, the type
// information, and a send made of Invoke calls, some of whose arguments
// are passed by reference, as VBScript passes variables.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client_checks.h"
#include "orvamail/orvamail.h"

using namespace client_checks;

namespace {

// The id starts at -99, which matches none of the DISPIDs expected here, so a lookup that writes
// nothing cannot pass for a hit. The const_cast is needed because GetIDsOfNames takes pointers to
// non-const text. 0x409 is the locale for US English.
DISPID IdOf(IDispatch* dispatch, const wchar_t* name, HRESULT* result = nullptr) {
  DISPID id = -99;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  const HRESULT looked_up = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id);
  if (result != nullptr) *result = looked_up;
  return id;
}

// Invoke with the arguments in call order (Invoke takes them last first).
HRESULT Call(IDispatch* dispatch, DISPID id, WORD flags, std::vector<VARIANT> args,
             VARIANT* result = nullptr) {
  // A copy in reverse order: for SetHeader(name, value) the value comes first in the array. The
  // copy lives until Invoke has returned, as params just points into it.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // A property put must name its new value with DISPID_PROPERTYPUT, for a put by reference as
  // well; without it a server may reject the call. Gets and method calls pass no named arguments.
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  EXCEPINFO exception{};
  UINT bad_argument = 0;
  const HRESULT invoked =
      dispatch->Invoke(id, IID_NULL, 0x409, flags, &params, result, &exception, &bad_argument);
  // On an exception the caller owns these strings. The structure was zeroed before the call, and
  // SysFreeString accepts null, so no test of the result is needed.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return invoked;
}

// Invoke's arguments are an array of VARIANTs that the server walks: 16
// bytes each on 32-bit Windows, 24 on 64-bit.
static_assert(sizeof(VARIANT) == (sizeof(void*) == 4 ? 16 : 24));

// A reference to a value of the type given (a VARIANT for VT_VARIANT).
VARIANT ByRef(VARTYPE type, void* value) {
  // The variant borrows the pointer. The value it refers to must outlive the call, and clearing
  // the variant would not free it.
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | type;
  v.byref = value;
  return v;
}

VARIANT Int(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// The variants own their BSTRs for the length of one call.
class Texts final {
 public:
  // Frees the strings when the object goes out of scope. In CheckSend that is the end of the
  // function, so they outlast each Invoke made there.
  ~Texts() {
    for (VARIANT& v : held_) VariantClear(&v);
  }
  // The variant returned and the one kept in held_ share one BSTR. Callers must not clear theirs,
  // or the string would be freed twice. The text is copied out of wide, which frees its own BSTR
  // on return.
  VARIANT operator()(const std::string& text) {
    Text wide(text);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(wide.get());
    held_.push_back(v);
    return v;
  }

 private:
  std::vector<VARIANT> held_;
};

// The caller owns the value and must clear it. If the get fails, the failure is counted here and
// the run goes on.
VARIANT Get(IDispatch* dispatch, DISPID id) {
  VARIANT value;
  VariantInit(&value);
  CheckResult(Call(dispatch, id, DISPATCH_PROPERTYGET, {}, &value), S_OK,
              "property get of DISPID " + std::to_string(id));
  return value;
}

// Converts to VT_I4 first, so the checks do not depend on which integer type the property returns.
LONG GetInt(IDispatch* dispatch, DISPID id) {
  VARIANT value = Get(dispatch, id);
  VARIANT as_long;
  VariantInit(&as_long);
  VariantChangeType(&as_long, &value, 0, VT_I4);
  VariantClear(&value);
  return as_long.lVal;
}

std::string GetText(IDispatch* dispatch, DISPID id) {
  VARIANT value = Get(dispatch, id);
  Check(value.vt == VT_BSTR, "DISPID " + std::to_string(id) + " reads a BSTR");
  // bstrVal means something only when the type is VT_BSTR, so another type reads as an empty text.
  // Narrow makes a copy, which is why the variant can be cleared afterwards.
  std::string text = value.vt == VT_BSTR ? Narrow(value.bstrVal) : std::string();
  VariantClear(&value);
  return text;
}

void CheckNames(IDispatch* dispatch) {
  const struct {
    const wchar_t* name;
    DISPID id;
  } kNames[] = {{L"SMTPFROM", 7}, {L"smtpfrom", 7},  {L"SmtpFrom", 7},
                {L"priority", 4}, {L"sendmail", 25}, {L"SAVEDFILENAME", 32}};
  for (const auto& c : kNames) {
    HRESULT result = E_FAIL;
    const DISPID id = IdOf(dispatch, c.name, &result);
    CheckResult(result, S_OK, "GetIDsOfNames");
    CheckEqual(static_cast<long>(id), static_cast<long>(c.id), "DISPID of a name");
  }
  // Starts as success, so the check below passes only if the lookup of the unknown name really
  // reports its error.
  HRESULT result = S_OK;
  IdOf(dispatch, L"NoSuchMember", &result);
  CheckResult(result, DISP_E_UNKNOWNNAME, "GetIDsOfNames of an unknown name");
}

void CheckTypeInfo(IDispatch* dispatch) {
  UINT count = 0;
  CheckResult(dispatch->GetTypeInfoCount(&count), S_OK, "GetTypeInfoCount");
  CheckEqual(count, 1U, "type informations");
  // A pointer that is not null to begin with: the check after the failed call then proves that the
  // server itself set it to null.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  CheckResult(dispatch->GetTypeInfo(1, 0x409, &info), DISP_E_BADINDEX, "GetTypeInfo(1)");
  Check(info == nullptr, "GetTypeInfo(1) leaves a null pointer");
  if (CheckResult(dispatch->GetTypeInfo(0, 0x409, &info), S_OK, "GetTypeInfo(0)")) {
    TYPEATTR* attributes = nullptr;
    if (CheckResult(info->GetTypeAttr(&attributes), S_OK, "GetTypeAttr")) {
      Check(IsEqualGUID(attributes->guid, IID_ISendMail), "the type information is ISendMail's");
      // The attributes belong to the type information and have to be given back before it is
      // released.
      info->ReleaseTypeAttr(attributes);
    }
    info->Release();
  }
}

// Each put writes a value different from the one before, 7, 3, 12 and later 6, so a put that is
// accepted but does nothing shows in the next read. 12 must read back as 9, the upper bound.
void CheckPutFlags(IDispatch* dispatch) {
  CheckResult(Call(dispatch, DISPID_SendMail_Priority, DISPATCH_PROPERTYPUT, {Int(7)}), S_OK,
              "put Priority with 0x4");
  CheckEqual(GetInt(dispatch, DISPID_SendMail_Priority), 7L, "Priority after a put with 0x4");
  CheckResult(Call(dispatch, DISPID_SendMail_Priority, DISPATCH_PROPERTYPUTREF, {Int(3)}), S_OK,
              "put Priority with 0x8 alone");
  CheckEqual(GetInt(dispatch, DISPID_SendMail_Priority), 3L, "Priority after a put with 0x8");
  Call(dispatch, DISPID_SendMail_Priority, DISPATCH_PROPERTYPUT, {Int(12)});
  CheckEqual(GetInt(dispatch, DISPID_SendMail_Priority), 9L, "Priority clamped through Invoke");

  Call(dispatch, DISPID_SendMail_SaveCopy, DISPATCH_PROPERTYPUT, {Int(1)});
  VARIANT flag = Get(dispatch, DISPID_SendMail_SaveCopy);
  Check(flag.vt == VT_BOOL && flag.boolVal == VARIANT_TRUE, "SaveCopy written as 1 reads -1");
  // Switched off again because CheckSend later sends with this same object and should not be asked
  // to save a copy.
  Call(dispatch, DISPID_SendMail_SaveCopy, DISPATCH_PROPERTYPUT, {Int(0)});
  LONG six = 6;
  CheckResult(Call(dispatch, DISPID_SendMail_Priority, DISPATCH_PROPERTYPUT, {ByRef(VT_I4, &six)}),
              S_OK, "put Priority by reference");
  CheckEqual(GetInt(dispatch, DISPID_SendMail_Priority), 6L, "Priority put by reference");

  for (DISPID unassigned : {13, 29}) {
    VARIANT value;
    VariantInit(&value);
    const std::string what = "DISPID " + std::to_string(unassigned);
    // Get and method are asked for together, so neither kind of member may answer. The put is
    // tried on its own, since it needs the named argument.
    Check(FAILED(Call(dispatch, unassigned, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &value)),
          what + " reaches no member as get or method");
    Check(FAILED(Call(dispatch, unassigned, DISPATCH_PROPERTYPUT, {Int(1)})),
          what + " reaches no member as put");
    VariantClear(&value);
  }
  Check(FAILED(Call(dispatch, DISPID_SendMail_Result, DISPATCH_PROPERTYPUT, {Int(1)})),
        "Result has no put");
}

void CheckSend(IDispatch* dispatch) {
  const std::string queue = NewQueueFolder("dispatch-client");
  Texts text;
  // Kept in a variable because the call passes the address of its bstrVal; a temporary would leave
  // no lasting place to point to.
  VARIANT from = text("news@example.org");
  CheckResult(Call(dispatch, IdOf(dispatch, L"smtpfrom"), DISPATCH_PROPERTYPUT,
                   {ByRef(VT_BSTR, &from.bstrVal)}),
              S_OK, "put SMTPFROM by reference");
  CheckEqual(GetText(dispatch, DISPID_SendMail_SMTPFROM), std::string("news@example.org"),
             "SMTPFROM put by reference");
  Call(dispatch, IdOf(dispatch, L"smtpto"), DISPATCH_PROPERTYPUT, {text("ann@example.org")});
  Call(dispatch, IdOf(dispatch, L"spooldir"), DISPATCH_PROPERTYPUT, {text(queue)});
  // Here the reference is to a whole VARIANT that holds the BSTR, a second level that the server
  // has to follow, unlike the direct BSTR reference used for SMTPFROM.
  VARIANT header = text("Subject");
  VARIANT subject = text("Through IDispatch");
  CheckResult(Call(dispatch, IdOf(dispatch, L"setheader"), DISPATCH_METHOD,
                   {ByRef(VT_VARIANT, &header), ByRef(VT_VARIANT, &subject)}),
              S_OK, "SetHeader with arguments by reference");
  Call(dispatch, IdOf(dispatch, L"body"), DISPATCH_PROPERTYPUT, {text("Sent through Invoke.")});
  CheckResult(Call(dispatch, IdOf(dispatch, L"sendmail"), DISPATCH_METHOD, {}), S_OK, "SendMail");
  CheckEqual(GetInt(dispatch, DISPID_SendMail_Result), 0L, "Result");
  CheckEqual(GetText(dispatch, DISPID_SendMail_ResultString), std::string("Success"),
             "ResultString");
  std::string message;
  long long size = 0;
  if (Check(FindFile(queue, "*.mbx", message, size), "a message in " + queue)) {
    // Binary mode keeps CRLF as stored; text mode on Windows would turn it into LF and the search
    // below would miss. The stream closes at the end of this block, before RemoveFolder has to
    // delete the file.
    std::ifstream file(queue + message, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), {}};
    Check(content.find("Subject: Through IDispatch\r\n") != std::string::npos,
          "the message has the Subject passed by reference");
  }
  CheckEqual(CountFiles(queue, "*.mbx"), 1, "messages in " + queue);
  // The property is expected to be empty again after a send, so the checks and the clean-up use
  // the local queue variable.
  CheckEqual(GetText(dispatch, DISPID_SendMail_SpoolDir), std::string(), "SpoolDir after the send");
  RemoveFolder(queue);
}

}  // namespace

// The checks share one object and run in a fixed order, with the send last. The object is released
// before CoUninitialize, which may unload the DLL. The exit status is 0 or 1 and the number of
// failures is printed, so a large count cannot be cut down to 0 on the way out.
int main() {
  CheckResult(CoInitialize(nullptr), S_OK, "CoInitialize");
  IDispatch* dispatch = nullptr;
  if (CheckResult(CoCreateInstance(CLSID_SendMail, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&dispatch)),
                  S_OK, "CoCreateInstance for IDispatch")) {
    CheckNames(dispatch);
    CheckTypeInfo(dispatch);
    CheckPutFlags(dispatch);
    CheckSend(dispatch);
    dispatch->Release();
  }
  CoUninitialize();
  std::printf("DONE dispatch_client, %d failures\n", Failures());
  return Failures() == 0 ? 0 : 1;
}

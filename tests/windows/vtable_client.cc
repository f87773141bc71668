// A client of the registered OrvaMail.dll that creates the object through
// CoCreateInstance and calls every member through the ISendMail vtable:
// the object's interfaces, property round trips, a send into a queue
// folder of its own, the class factory's refusals and when the library may
// be unloaded. Given a Windows path, it also checks that the object came
// from the library there.
#include <ocidl.h>
#include <olectl.h>

#include <string>

#include "client_checks.h"
#include "orvamail/orvamail.h"

using namespace client_checks;

namespace {

// An events sink that counts the references the point takes, and answers
// for the events interface only when told to.
class EventsSink final : public IDispatch {
 public:
  explicit EventsSink(bool answers_events) : answers_events_(answers_events) {}
  // Starts at 1 for the owner, so anything above that is held by the connection point.
  ULONG references() const { return references_; }

  // Follows the COM rule for both outcomes: a granted pointer carries a new reference, a refused
  // one is set to null. With answers_events_ false the sink still passes as IDispatch, and only
  // the events interface is refused.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) ||
        (answers_events_ && IsEqualGUID(riid, DIID_ISendMailEvents))) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // Never deletes the object: the sinks are local variables of CheckEventSinks, and the count
  // exists only to be read.
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  // No event is expected here, as the sinks are disconnected again before CheckSend sends
  // anything.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

 private:
  const bool answers_events_;
  ULONG references_ = 1;
};

// One sink at a time, always under cookie 1; the point holds the sink while
// it is connected and gives it back on Unadvise.
void CheckEventSinks(IConnectionPoint* point) {
  EventsSink sink(true);
  EventsSink stranger(false);
  DWORD cookie = 0;
  // The refusal comes first, so that the cookie of 1 below also shows that a refused Advise uses
  // none up.
  CheckResult(point->Advise(&stranger, &cookie), E_NOINTERFACE,
              "Advise of a sink without ISendMailEvents");
  CheckResult(point->Advise(&sink, &cookie), S_OK, "Advise");
  CheckEqual(cookie, DWORD{1}, "the first cookie");
  // Only more than 1 is asked for, not an exact number, as a point may keep more than one
  // reference to its sink.
  Check(sink.references() > 1, "the point holds the connected sink");
  // 0x80040202: the single-sink point's answer to a second Advise.
  CheckResult(point->Advise(&sink, &cookie), static_cast<HRESULT>(0x80040202), "a second Advise");
  // Cookie 2 was never given out. The call must leave the sink connected, which the successful
  // Unadvise(1) after it confirms.
  CheckResult(point->Unadvise(2), CONNECT_E_NOCONNECTION, "Unadvise of an unknown cookie");
  CheckResult(point->Unadvise(1), S_OK, "Unadvise");
  // Back to the owner's single reference, so the point has returned all it took, including any
  // from the refused second Advise.
  CheckEqual(sink.references(), ULONG{1}, "the sink's references after Unadvise");
  CheckResult(point->Advise(&sink, &cookie), S_OK, "Advise after Unadvise");
  CheckEqual(cookie, DWORD{1}, "the cookie after Unadvise");
  // The sink is on this function's stack, so it must be disconnected before the return, or the
  // point would keep a dangling pointer.
  CheckResult(point->Unadvise(1), S_OK, "the last Unadvise");
  CheckEqual(stranger.references(), ULONG{1}, "the refused sink's references");
}

// Every reference taken in here has to be given back: CheckUnloading later expects the last
// Release of the same object to return 0.
void CheckInterfaces(ISendMail* mail) {
  IUnknown* identity = nullptr;
  IUnknown* through_dispatch = nullptr;
  IDispatch* dispatch = nullptr;
  CheckResult(mail->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK,
              "QueryInterface IUnknown");
  CheckResult(mail->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK,
              "QueryInterface IDispatch");
  if (dispatch != nullptr) {
    dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&through_dispatch));
    // COM identity: asking any interface of an object for IUnknown must give the same pointer,
    // while pointers to its other interfaces may differ.
    Check(through_dispatch == identity, "one identity through IDispatch");
    if (through_dispatch != nullptr) through_dispatch->Release();
    dispatch->Release();
  }
  if (identity != nullptr) identity->Release();

  // Starts as a non-null value that is never dereferenced, so that a null afterwards proves the
  // call wrote it.
  void* none = reinterpret_cast<void*>(1);
  CheckResult(mail->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE,
              "QueryInterface IClassFactory");
  Check(none == nullptr, "a refused QueryInterface leaves a null pointer");

  IProvideClassInfo* provide = nullptr;
  // CheckResult also tells whether the result was the expected one, so the pointer is used only
  // after a success.
  if (CheckResult(mail->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provide)),
                  S_OK, "QueryInterface IProvideClassInfo")) {
    ITypeInfo* info = nullptr;
    if (CheckResult(provide->GetClassInfo(&info), S_OK, "GetClassInfo")) {
      TYPEATTR* attributes = nullptr;
      if (CheckResult(info->GetTypeAttr(&attributes), S_OK, "GetTypeAttr of the class")) {
        Check(IsEqualGUID(attributes->guid, CLSID_SendMail), "the class info is SendMail's");
        CheckEqual(static_cast<int>(attributes->typekind), static_cast<int>(TKIND_COCLASS),
                   "the class info's kind");
        // The attributes belong to the type info and must go back to it before it is released.
        info->ReleaseTypeAttr(attributes);
      }
      info->Release();
    }
    provide->Release();
  }

  ISupportErrorInfo* support = nullptr;
  if (CheckResult(mail->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)),
                  S_OK, "QueryInterface ISupportErrorInfo")) {
    CheckResult(support->InterfaceSupportsErrorInfo(IID_ISendMail), S_OK,
                "error info for ISendMail");
    // S_FALSE is a success code in COM, so a test with SUCCEEDED could not tell the two answers
    // apart; the values are compared exactly.
    CheckResult(support->InterfaceSupportsErrorInfo(DIID_ISendMailEvents), S_FALSE,
                "error info for ISendMailEvents");
    support->Release();
  }

  IConnectionPointContainer* container = nullptr;
  if (CheckResult(
          mail->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
          S_OK, "QueryInterface IConnectionPointContainer")) {
    IConnectionPoint* point = nullptr;
    CheckResult(container->FindConnectionPoint(DIID_ISendMailEvents, &point), S_OK,
                "FindConnectionPoint ISendMailEvents");
    if (point != nullptr) {
      // Zeroed first, so that a GetConnectionInterface that fails and writes nothing makes the
      // comparison below fail.
      IID events{};
      point->GetConnectionInterface(&events);
      Check(IsEqualGUID(events, DIID_ISendMailEvents), "the point's interface");
      CheckEventSinks(point);
      point->Release();
    }
    point = reinterpret_cast<IConnectionPoint*>(1);
    // ISendMail is an interface the object implements, not one it calls out on, so there is no
    // connection point for it.
    CheckResult(container->FindConnectionPoint(IID_ISendMail, &point), CONNECT_E_NOCONNECTION,
                "FindConnectionPoint ISendMail");
    Check(point == nullptr, "no point for ISendMail");
    container->Release();
  }
}

// Works on the object that CheckSend uses next, so what is left set here is still in force for
// that send.
void CheckProperties(ISendMail* mail) {
  const struct {
    INT written;
    // Values outside 0 to 9 are expected at the nearer end: -3 reads as 0 and 12 as 9, while 4
    // stays 4.
    INT read;
  } kPriorities[] = {{-3, 0}, {4, 4}, {12, 9}};
  for (const auto& c : kPriorities) {
    // No row expects -1, so a getter that leaves its argument alone is noticed.
    INT priority = -1;
    mail->put_Priority(c.written);
    mail->get_Priority(&priority);
    CheckEqual(priority, c.read, "Priority written as " + std::to_string(c.written));
  }
  const struct {
    LONG written;
    // A small width is raised to 20, so 5 reads as 20; 100000 comes back unchanged.
    LONG read;
  } kWraps[] = {{5, 20}, {100000, 100000}};
  for (const auto& c : kWraps) {
    LONG wrap = -1;
    mail->put_WordWrap(c.written);
    mail->get_WordWrap(&wrap);
    CheckEqual(wrap, c.read, "WordWrap written as " + std::to_string(c.written));
  }
  VARIANT_BOOL flag = 0;
  // 1 is true but is not VARIANT_TRUE, which is -1; the property must read back as -1.
  mail->put_SaveCopy(1);
  mail->get_SaveCopy(&flag);
  CheckEqual(static_cast<int>(flag), static_cast<int>(VARIANT_TRUE), "SaveCopy written as 1");
  // Switched off again so that CheckSend, which counts the files of its send, does not also ask
  // for a saved copy.
  mail->put_SaveCopy(VARIANT_FALSE);

  mail->put_SaveDir(Text("C:\\saved").get());
  // The folder just written is not given back: the property is expected to read as an empty
  // string.
  CheckEqual(Read([&](BSTR* v) { return mail->get_SaveDir(v); }), std::string(),
             "SaveDir reads empty");
  // Carries a character outside ASCII both ways. The hex escape ends at "<" because that is no hex
  // digit; a letter from a to f right after it would become part of the escape.
  mail->put_HTML(Text("<p>caf\xe9</p>").get());
  CheckEqual(Read([&](BSTR* v) { return mail->get_HTML(v); }), std::string("<p>caf\xe9</p>"),
             "HTML read back");
  // A null BSTR stands for an empty string by convention, so it must clear the text. It also
  // leaves CheckSend with a plain body alone.
  mail->put_HTML(nullptr);
  CheckEqual(Read([&](BSTR* v) { return mail->get_HTML(v); }), std::string(),
             "HTML written as a null string");
}

// A property's getter and setter slots.
template <typename Get, typename Put>
struct Property {
  const char* name;
  // Pointers to virtual members: a call through one looks the function up in the object's vtable,
  // so it tests the slot itself.
  Get get;
  Put put;
};

// The slots of the vtable that CheckProperties leaves, on an object of its
// own, with arguments of each width the interface has: BSTRs and out
// pointers (the pointer's width) and VARIANT_BOOLs (two bytes in a stack
// slot); CheckProperties has the INT and LONG ones. On 32-bit Windows every
// slot is __stdcall: a server that took its arguments otherwise would read
// the wrong ones and leave the caller's stack unbalanced.
void CheckEverySlot(ISendMail* mail) {
  using TextGet = decltype(&ISendMail::get_SMTPFROM);
  using TextPut = decltype(&ISendMail::put_SMTPFROM);
  // All rows share the pointer types taken from SMTPFROM, so a property with another signature
  // does not compile here and needs a table of its own.
  const Property<TextGet, TextPut> kTexts[] = {
      {"SMTPFROM", &ISendMail::get_SMTPFROM, &ISendMail::put_SMTPFROM},
      {"SMTPTO", &ISendMail::get_SMTPTO, &ISendMail::put_SMTPTO},
      {"EmailFile", &ISendMail::get_EmailFile, &ISendMail::put_EmailFile},
      {"AuthUser", &ISendMail::get_AuthUser, &ISendMail::put_AuthUser},
      {"AuthPass", &ISendMail::get_AuthPass, &ISendMail::put_AuthPass},
      {"HostName", &ISendMail::get_HostName, &ISendMail::put_HostName},
      {"RFC822Attachment", &ISendMail::get_RFC822Attachment, &ISendMail::put_RFC822Attachment},
      {"Body", &ISendMail::get_Body, &ISendMail::put_Body},
      {"HTML", &ISendMail::get_HTML, &ISendMail::put_HTML},
      {"MX", &ISendMail::get_MX, &ISendMail::put_MX},
      {"FailTo", &ISendMail::get_FailTo, &ISendMail::put_FailTo},
      {"WarnTo", &ISendMail::get_WarnTo, &ISendMail::put_WarnTo},
  };
  for (const auto& c : kTexts) {
    // The text names its property, for example "the MX text", so a getter that lands on another
    // property's slot does not return the expected string.
    const std::string written = std::string("the ") + c.name + " text";
    CheckResult((mail->*c.put)(Text(written).get()), S_OK, std::string("put ") + c.name);
    CheckEqual(Read([&](BSTR* v) { return (mail->*c.get)(v); }), written, c.name);
  }

  using FlagGet = decltype(&ISendMail::get_Log);
  using FlagPut = decltype(&ISendMail::put_Log);
  const Property<FlagGet, FlagPut> kFlags[] = {
      {"CreateMailFileOnly", &ISendMail::get_CreateMailFileOnly,
       &ISendMail::put_CreateMailFileOnly},
      {"Log", &ISendMail::get_Log, &ISendMail::put_Log},
      {"DeleteMailFile", &ISendMail::get_DeleteMailFile, &ISendMail::put_DeleteMailFile},
      {"SaveCopy", &ISendMail::get_SaveCopy, &ISendMail::put_SaveCopy},
  };
  for (const auto& c : kFlags) {
    // Writing 1 must read back as -1 and writing 0 as 0, in that order, so each flag ends switched
    // off.
    for (const VARIANT_BOOL written : {VARIANT_BOOL{1}, VARIANT_FALSE}) {
      // 7 is neither of the two values a getter may return, so an untouched argument shows.
      VARIANT_BOOL flag = 7;
      CheckResult((mail->*c.put)(written), S_OK, std::string("put ") + c.name);
      CheckResult((mail->*c.get)(&flag), S_OK, std::string("get ") + c.name);
      CheckEqual(static_cast<int>(flag), written ? int{VARIANT_TRUE} : 0,
                 std::string(c.name) + " written as " + std::to_string(written));
    }
  }

  CheckResult(mail->AddRecipients(Text("cid@example.org").get()), S_OK, "AddRecipients");
  CheckResult(mail->SetToken(Text("name").get(), Text("Ann").get()), S_OK, "SetToken");
  CheckResult(mail->SetHeader(Text("X-Slot").get(), Text("every").get()), S_OK, "SetHeader");
  // A path that does not exist is accepted at this point. The object is released without a send,
  // so nothing asks for the file later.
  CheckResult(mail->AddAttachment(Text("C:\\no such file").get(), Text("").get()), S_OK,
              "AddAttachment");
  LONG number = -1;
  CheckResult(mail->get_Result(&number), S_OK, "get Result");
  CheckEqual(number, 0L, "Result before any send");
  CheckResult(mail->get_StoredMessageSize(&number), S_OK, "get StoredMessageSize");
  CheckEqual(number, 0L, "StoredMessageSize before any send");
  CheckEqual(Read([&](BSTR* v) { return mail->get_ResultString(v); }), std::string(),
             "ResultString before any send");
  CheckEqual(Read([&](BSTR* v) { return mail->get_SavedFileName(v); }), std::string(),
             "SavedFileName");
}

// The object's server is the library at the Windows path given.
void CheckLoadedFrom(const char* expected) {
  char path[MAX_PATH] = "";
  // If no OrvaMail.dll is loaded, the null module handle makes this return the path of the
  // executable, which then fails the comparison and appears in the message.
  GetModuleFileNameA(GetModuleHandleA("OrvaMail.dll"), path, MAX_PATH);
  // Compared without regard to case, as Windows paths can differ in case and still name the same
  // file.
  Check(lstrcmpiA(path, expected) == 0,
        std::string("the object's server is ") + path + ", expected " + expected);
}

void CheckSend(ISendMail* mail) {
  const std::string queue = NewQueueFolder("vtable-client");
  // NewQueueFolder's path ends in a backslash. It is cut off here so that the getter below can
  // show the object adding it back.
  const std::string spool = queue.substr(0, queue.size() - 1);
  mail->put_SMTPFROM(Text("news@example.org").get());
  // Two recipients in two domains, which is what makes the expected counts below two control files
  // and three files in all.
  mail->put_SMTPTO(Text("ann@example.org, bob@example.net").get());
  mail->SetHeader(Text("Subject").get(), Text("From the vtable").get());
  mail->put_Body(Text("Sent through the vtable.").get());
  mail->put_SpoolDir(Text(spool).get());
  CheckEqual(Read([&](BSTR* v) { return mail->get_SpoolDir(v); }), queue,
             "SpoolDir gains its backslash");
  // S_OK only says that the call went through; the outcome of the send is in Result, as the empty
  // request further down shows.
  CheckResult(mail->SendMail(), S_OK, "SendMail");

  LONG result = -2;
  mail->get_Result(&result);
  CheckEqual(result, 0L, "Result");
  CheckEqual(Read([&](BSTR* v) { return mail->get_ResultString(v); }), std::string("Success"),
             "ResultString");
  std::string message;
  long long size = -1;
  if (Check(FindFile(queue, "*.mbx", message, size), "a message in " + queue)) {
    LONG stored = -1;
    mail->get_StoredMessageSize(&stored);
    CheckEqual(static_cast<long long>(stored), size, "StoredMessageSize");
    // The first 32 characters of the message's name are the id that the names of its control files
    // end in, before ".mail".
    const std::string id = message.substr(0, 32);
    CheckEqual(CountFiles(queue, "*_" + id + ".mail"), 2, "control files, one per domain");
  }
  // One message and two control files make 3; a temporary left behind would raise the count.
  CheckEqual(CountFiles(queue, "*"), 3, "files in the queue");
  CheckEqual(Read([&](BSTR* v) { return mail->get_StoredFileName(v); }), std::string(),
             "StoredFileName");

  // Sending again on the same object without setting anything shows that the first send emptied
  // the request: the body is reported as missing, with Result 1 but S_OK from the call.
  CheckResult(mail->SendMail(), S_OK, "SendMail of an empty request");
  mail->get_Result(&result);
  CheckEqual(result, 1L, "Result of an empty request");
  CheckEqual(Read([&](BSTR* v) { return mail->get_ResultString(v); }),
             std::string("Mail BODY or HTML not set (required for dynamic mail)."),
             "ResultString of an empty request");
  RemoveFolder(queue);
}

// The outer object only serves as a non-null aggregate argument. The factory reference taken here
// must be released, or CheckUnloading could not reach its final S_OK.
void CheckClassFactory(ISendMail* outer) {
  void* none = reinterpret_cast<void*>(1);
  CheckResult(CoGetClassObject(CLSID_SendMail, CLSCTX_INPROC_SERVER, nullptr, IID_IDispatch, &none),
              E_NOINTERFACE, "the class object as IDispatch");
  Check(none == nullptr, "no class object as IDispatch");

  IClassFactory* factory = nullptr;
  if (!CheckResult(CoGetClassObject(CLSID_SendMail, CLSCTX_INPROC_SERVER, nullptr,
                                    IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                   S_OK, "the class object as IClassFactory")) {
    return;
  }
  // Set to non-null again before each refusal, since the check before it left a null that would
  // hide a call that writes nothing.
  none = reinterpret_cast<void*>(1);
  CheckResult(factory->CreateInstance(outer, IID_ISendMail, &none), CLASS_E_NOAGGREGATION,
              "CreateInstance inside an aggregate for ISendMail");
  Check(none == nullptr, "no object inside an aggregate for ISendMail");
  CheckResult(factory->CreateInstance(nullptr, IID_ISendMail, nullptr), E_POINTER,
              "CreateInstance without an out pointer");
  none = reinterpret_cast<void*>(1);
  CheckResult(factory->CreateInstance(nullptr, IID_IClassFactory, &none), E_NOINTERFACE,
              "CreateInstance for IClassFactory");
  Check(none == nullptr, "no object for IClassFactory");
  factory->Release();
}

// The library may be unloaded only once no object, no class-object
// reference and no LockServer lock is left.
void CheckUnloading(ISendMail* mail) {
  // DllCanUnloadNow only answers a question. Nothing in this client asks COM to free unused
  // libraries, so the pointer can still be called after the answer is S_OK.
  const auto can_unload = reinterpret_cast<PFN_DllCanUnloadNow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("OrvaMail.dll"), "DllCanUnloadNow")));
  if (!Check(can_unload != nullptr, "DllCanUnloadNow of the loaded OrvaMail.dll")) return;
  CheckResult(can_unload(), S_FALSE, "DllCanUnloadNow while an object lives");
  IClassFactory* factory = nullptr;
  CoGetClassObject(CLSID_SendMail, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                   reinterpret_cast<void**>(&factory));
  if (!Check(factory != nullptr, "the class object")) return;
  // The lock is taken before the object and the factory are released, so that it alone keeps the
  // library in use at the next check.
  CheckResult(factory->LockServer(TRUE), S_OK, "LockServer(TRUE)");
  // Gives up the reference that main created, so the caller must not touch the object afterwards.
  // A count other than 0 means that an earlier check kept a reference.
  CheckEqual(mail->Release(), 0UL, "the last Release");
  factory->Release();
  CheckResult(can_unload(), S_FALSE, "DllCanUnloadNow while a lock is held");
  // The factory was released above, so a new one is needed to undo the lock; its own reference is
  // then the only thing left for the check that follows.
  CoGetClassObject(CLSID_SendMail, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                   reinterpret_cast<void**>(&factory));
  CheckResult(factory->LockServer(FALSE), S_OK, "LockServer(FALSE)");
  CheckResult(can_unload(), S_FALSE, "DllCanUnloadNow while the class object is held");
  factory->Release();
  CheckResult(can_unload(), S_OK, "DllCanUnloadNow when nothing is left");
}

}  // namespace

// Uses two objects in turn. The first is filled by CheckEverySlot and released here, so its values
// never reach the send and it does not keep the library in use during CheckUnloading.
int main(int argc, char** argv) {
  CheckResult(CoInitialize(nullptr), S_OK, "CoInitialize");
  ISendMail* mail = nullptr;
  if (CheckResult(CoCreateInstance(CLSID_SendMail, nullptr, CLSCTX_INPROC_SERVER, IID_ISendMail,
                                   reinterpret_cast<void**>(&mail)),
                  S_OK, "CoCreateInstance for the slots")) {
    if (argc > 1) CheckLoadedFrom(argv[1]);
    CheckEverySlot(mail);
    mail->Release();
  }
  if (CheckResult(CoCreateInstance(CLSID_SendMail, nullptr, CLSCTX_INPROC_SERVER, IID_ISendMail,
                                   reinterpret_cast<void**>(&mail)),
                  S_OK, "CoCreateInstance for ISendMail")) {
    CheckInterfaces(mail);
    CheckProperties(mail);
    CheckSend(mail);
    CheckClassFactory(mail);
    // Has to be the last check, as it releases the object; that is why no Release follows here,
    // unlike in the block above.
    CheckUnloading(mail);
  }
  // Comes after the last interface pointer is released, since COM may unload the library here.
  CoUninitialize();
  std::printf("DONE vtable_client, %d failures\n", Failures());
  return Failures() == 0 ? 0 : 1;
}

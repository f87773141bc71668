// The benchmark client: loads OrvaMail.so with dlopen, makes SendMail objects
// through DllGetClassObject and sends the scenario's messages through the
// ISendMail vtable, as any client of the binary contract does.
//
//   orvamail_send_driver SERVER.so small      --out DIR --body FILE --count N [--threads T]
//   orvamail_send_driver SERVER.so attachment --out DIR --body FILE --file PATH
//   orvamail_send_driver SERVER.so recipients --out DIR --body FILE --addresses FILE
//   orvamail_send_driver SERVER.so parse      --addresses FILE
//   orvamail_send_driver SERVER.so caller     --body FILE
//
// An addresses file holds the comma-separated recipient text. "parse" only
// writes it to SMTPTO (parsing and sorting it) and prints the seconds that
// took. "caller" does not load the server: it makes the body's BSTR as the sending
// modes do and frees it, so that its peak memory is the client's own share
// of theirs. Exits non-zero, with the object's ResultString, when a send
// fails.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "orvamail/olert/utf.h"
#include "orvamail/orvamail.h"

namespace {

using Options = std::map<std::string, std::string>;

const char kSender[] = "sender@example.org";
const char kSingleRecipient[] = "recipient@example.net";
const char kSubject[] = "Benchmark message";

Options ParseOptions(int argc, char** argv, int first) {
  Options options;
  for (int i = first; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key.rfind("--", 0) != 0) throw std::runtime_error("unexpected argument " + key);
    options[key.substr(2)] = argv[i + 1];
  }
  return options;
}

const std::string& Required(const Options& options, const std::string& key) {
  const auto found = options.find(key);
  if (found == options.end()) throw std::runtime_error("missing --" + key);
  return found->second;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Check(HRESULT result, const char* what) {
  if (FAILED(result)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    throw std::runtime_error(std::string(what) + " failed: " + code);
  }
}

// A BSTR that frees itself.
class Text final {
 public:
  explicit Text(const std::string& text) : Text(olert::Utf8ToBstr(text)) {}
  explicit Text(BSTR value) : value_(value) {
    if (value_ == nullptr) throw std::bad_alloc();
  }
  ~Text() { SysFreeString(value_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return value_; }  // NOLINT(google-explicit-constructor)

 private:
  BSTR value_;
};

// One SendMail object, released when the wrapper goes.
class Mail final {
 public:
  explicit Mail(IClassFactory* factory) {
    Check(factory->CreateInstance(nullptr, IID_ISendMail, reinterpret_cast<void**>(&mail_)),
          "CreateInstance");
  }
  ~Mail() { mail_->Release(); }
  Mail(const Mail&) = delete;
  Mail& operator=(const Mail&) = delete;
  ISendMail* operator->() const { return mail_; }

  // Sends and throws with the ResultString when the result is not 0.
  void Send() {
    Check(mail_->SendMail(), "SendMail");
    LONG result = 0;
    Check(mail_->get_Result(&result), "get_Result");
    if (result == 0) return;
    BSTR text = nullptr;
    mail_->get_ResultString(&text);
    const std::string message = olert::BstrToUtf8(text);
    SysFreeString(text);
    throw std::runtime_error("send failed with " + std::to_string(result) + ": " + message);
  }

 private:
  ISendMail* mail_ = nullptr;
};

// Bytes of the body file converted at a time.
constexpr size_t kReadBlock = 1 << 20;

// Where `block` may be cut so that no UTF-8 sequence is split: before a lead
// byte among its last three bytes, whose sequence may go on in the next block.
size_t WholeSequences(std::string_view block) {
  for (size_t back = 1; back <= 3 && back <= block.size(); ++back) {
    if (static_cast<unsigned char>(block[block.size() - back]) >= 0xC0) {
      return block.size() - back;
    }
  }
  return block.size();
}

// The body file's text as a BSTR, converted as it is read, so the client
// never holds the file's bytes whole beside it: a UTF-8 file of N bytes
// needs at most N units, and the pages past the units written stay untouched.
BSTR ReadBodyText(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  const auto size = static_cast<UINT>(in.tellg());
  in.seekg(0);
  std::unique_ptr<char[]> block(new char[kReadBlock + 3]);
  BSTR text = SysAllocStringLen(nullptr, size);
  if (text == nullptr) throw std::bad_alloc();
  OLECHAR* at = text;
  size_t held = 0;  // bytes of a sequence carried over from the block before
  for (;;) {
    in.read(block.get() + held, static_cast<std::streamsize>(kReadBlock));
    const size_t got = held + static_cast<size_t>(in.gcount());
    const bool last = got == held;
    const std::string_view bytes(block.get(), got);
    const size_t whole = last ? got : WholeSequences(bytes);
    at = olert::Utf8ToUtf16(bytes.substr(0, whole), at);
    if (last) break;
    held = got - whole;
    std::copy(block.get() + whole, block.get() + got, block.get());
  }
  const auto units = static_cast<UINT>(at - text);
  if (units == size) return text;
  // Text beyond ASCII took fewer units than bytes.
  BSTR exact = SysAllocStringLen(text, units);
  SysFreeString(text);
  if (exact == nullptr) throw std::bad_alloc();
  return exact;
}

void SetCommon(Mail& mail, const std::string& out, BSTR body) {
  Check(mail->put_SMTPFROM(Text(kSender)), "put_SMTPFROM");
  Check(mail->SetHeader(Text("Subject"), Text(kSubject)), "SetHeader");
  Check(mail->put_Body(body), "put_Body");
  Check(mail->put_SpoolDir(Text(out)), "put_SpoolDir");
}

void SendSmallMessages(IClassFactory* factory, const std::string& out, BSTR body, long count) {
  Mail mail(factory);
  for (long i = 0; i < count; ++i) {
    SetCommon(mail, out, body);
    Check(mail->put_SMTPTO(Text(kSingleRecipient)), "put_SMTPTO");
    mail.Send();
  }
}

void RunSmall(IClassFactory* factory, const Options& options) {
  const std::string out = Required(options, "out");
  const Text body(ReadBodyText(Required(options, "body")));
  const long count = std::stol(Required(options, "count"));
  const long threads = options.count("threads") ? std::stol(options.at("threads")) : 1;
  if (threads <= 1) {
    SendSmallMessages(factory, out, body, count);
    return;
  }
  // Each thread has its own object, as the threading rules require.
  std::vector<std::thread> workers;
  std::vector<std::string> errors(static_cast<size_t>(threads));
  for (long t = 0; t < threads; ++t) {
    const long share = count / threads + (t < count % threads ? 1 : 0);
    workers.emplace_back([&, t, share] {
      try {
        SendSmallMessages(factory, out, body, share);
      } catch (const std::exception& error) {
        errors[static_cast<size_t>(t)] = error.what();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::string& error : errors) {
    if (!error.empty()) throw std::runtime_error(error);
  }
}

void RunAttachment(IClassFactory* factory, const Options& options) {
  Mail mail(factory);
  SetCommon(mail, Required(options, "out"), Text(ReadBodyText(Required(options, "body"))));
  Check(mail->put_SMTPTO(Text(kSingleRecipient)), "put_SMTPTO");
  Check(mail->AddAttachment(Text(Required(options, "file")), Text("application/octet-stream")),
        "AddAttachment");
  mail.Send();
}

void RunRecipients(IClassFactory* factory, const Options& options) {
  Mail mail(factory);
  SetCommon(mail, Required(options, "out"), Text(ReadBodyText(Required(options, "body"))));
  Check(mail->put_SMTPTO(Text(ReadWholeFile(Required(options, "addresses")))), "put_SMTPTO");
  mail.Send();
}

void RunCaller(const Options& options) { Text body(ReadBodyText(Required(options, "body"))); }

void RunParse(IClassFactory* factory, const Options& options) {
  Mail mail(factory);
  const Text addresses(ReadWholeFile(Required(options, "addresses")));
  const auto start = std::chrono::steady_clock::now();
  Check(mail->put_SMTPTO(addresses), "put_SMTPTO");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("parse_seconds=%.6f\n", took.count());
}

int Run(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s SERVER.so small|attachment|recipients|parse|caller --option value...\n",
                 argv[0]);
    return 2;
  }
  const std::string mode = argv[2];
  const Options options = ParseOptions(argc, argv, 3);
  if (mode == "caller") {
    RunCaller(options);
    return 0;
  }
  void* server = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (server == nullptr) throw std::runtime_error(dlerror());
  auto get_class_object =
      reinterpret_cast<PFN_DllGetClassObject>(dlsym(server, "DllGetClassObject"));
  if (get_class_object == nullptr) throw std::runtime_error("no DllGetClassObject");
  IClassFactory* factory = nullptr;
  Check(get_class_object(CLSID_SendMail, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        "DllGetClassObject");

  if (mode == "small") {
    RunSmall(factory, options);
  } else if (mode == "attachment") {
    RunAttachment(factory, options);
  } else if (mode == "recipients") {
    RunRecipients(factory, options);
  } else if (mode == "parse") {
    RunParse(factory, options);
  } else {
    throw std::runtime_error("unknown scenario " + mode);
  }
  factory->Release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvamail_send_driver: %s\n", error.what());
    return 1;
  }
}

// The benchmark client: loads OrvaMail.so with dlopen, makes SendMail objects
// through DllGetClassObject and sends the scenario's messages through the
// ISendMail vtable, as any client of the binary contract does.
//
//   orvamail_send_driver SERVER.so small      --out DIR --body FILE --count N [--threads T]
//   orvamail_send_driver SERVER.so attachment --out DIR --body FILE --file PATH
//   orvamail_send_driver SERVER.so recipients --out DIR --body FILE --addresses FILE
//   orvamail_send_driver SERVER.so parse      --addresses FILE
//
// An addresses file holds the comma-separated recipient text. "parse" only
// writes it to SMTPTO (parsing and sorting it) and prints the seconds that
// took. Exits non-zero, with the object's ResultString, when a send fails.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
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
  explicit Text(const std::string& text) : value_(olert::Utf8ToBstr(text)) {}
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

void SetCommon(Mail& mail, const std::string& out, const std::string& body) {
  Check(mail->put_SMTPFROM(Text(kSender)), "put_SMTPFROM");
  Check(mail->SetHeader(Text("Subject"), Text(kSubject)), "SetHeader");
  Check(mail->put_Body(Text(body)), "put_Body");
  Check(mail->put_SpoolDir(Text(out)), "put_SpoolDir");
}

void SendSmallMessages(IClassFactory* factory, const std::string& out, const std::string& body,
                       long count) {
  Mail mail(factory);
  for (long i = 0; i < count; ++i) {
    SetCommon(mail, out, body);
    Check(mail->put_SMTPTO(Text(kSingleRecipient)), "put_SMTPTO");
    mail.Send();
  }
}

void RunSmall(IClassFactory* factory, const Options& options) {
  const std::string out = Required(options, "out");
  const std::string body = ReadWholeFile(Required(options, "body"));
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
  SetCommon(mail, Required(options, "out"), ReadWholeFile(Required(options, "body")));
  Check(mail->put_SMTPTO(Text(kSingleRecipient)), "put_SMTPTO");
  Check(mail->AddAttachment(Text(Required(options, "file")), Text("application/octet-stream")),
        "AddAttachment");
  mail.Send();
}

void RunRecipients(IClassFactory* factory, const Options& options) {
  Mail mail(factory);
  SetCommon(mail, Required(options, "out"), ReadWholeFile(Required(options, "body")));
  Check(mail->put_SMTPTO(Text(ReadWholeFile(Required(options, "addresses")))), "put_SMTPTO");
  mail.Send();
}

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
                 "usage: %s SERVER.so small|attachment|recipients|parse --option value...\n",
                 argv[0]);
    return 2;
  }
  void* server = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (server == nullptr) throw std::runtime_error(dlerror());
  auto get_class_object =
      reinterpret_cast<PFN_DllGetClassObject>(dlsym(server, "DllGetClassObject"));
  if (get_class_object == nullptr) throw std::runtime_error("no DllGetClassObject");
  IClassFactory* factory = nullptr;
  Check(get_class_object(CLSID_SendMail, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        "DllGetClassObject");

  const std::string mode = argv[2];
  const Options options = ParseOptions(argc, argv, 3);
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

// IniDocument as the queue writer uses it: a control file built line by line
// and saved (flushed and renamed into place), and the text of a large one.
#include <benchmark/benchmark.h>

#include "bench_inputs.h"
#include "common/env.h"
#include "common/ini_document.h"

namespace orvamail::bench {
namespace {

// Makes 11 fixed writes plus one per recipient, so 10 recipients take 21 writes.
void FillControlFile(IniDocument& document, size_t recipients) {
  document.WriteString("Control", "Status", "LOCKED");
  document.WriteString("Delivery", "Start", "20240102030405");
  document.WriteString("Delivery", "Next", "20240102030405");
  document.WriteInteger("Delivery", "Priority", 5);
  for (const char* key : {"SMTPFrom", "MX", "FailTo", "WarnTo"}) {
    document.WriteString("Parameters", key, "sender@example.org");
  }
  document.WriteInteger("Parameters", "ServerPort", 25);
  document.WriteString("Parameters", "ParseTokens", "NO");
  for (size_t i = 0; i < recipients; ++i) {
    // The index makes each key distinct, so the section grows by one entry per recipient.
    document.WriteString("Recipients", "user" + std::to_string(i) + "@mail.example.org", "Pending");
  }
  // Status is written a second time, after the recipients: LOCKED while the file is being filled,
  // UNLOCKED once it is complete.
  document.WriteString("Control", "Status", "UNLOCKED");
}

void BM_IniDocumentSave(benchmark::State& state) {
  // Declared before the loop, so the folder outlives each document saved into it.
  const ScratchDirectory scratch;
  const std::string path = scratch.path() + "control.mail";
  for (auto _ : state) {
    // Each pass builds a new document for the same path, so from the second pass on a saved file
    // is already there.
    IniDocument document(Env::Default(), path);
    FillControlFile(document, static_cast<size_t>(state.range(0)));
    document.Save();
  }
}
BENCHMARK(BM_IniDocumentSave)->Arg(10)->ArgName("recipients")->Unit(benchmark::kMicrosecond);

void BM_IniDocumentText(benchmark::State& state) {
  // The document is filled once, outside the loop, which leaves Text() as the work being timed.
  IniDocument document = IniDocument::FromText("");
  FillControlFile(document, static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(document.Text().size());
}
BENCHMARK(BM_IniDocumentText)->Arg(10)->Arg(10'000)->ArgName("recipients");

}  // namespace
}  // namespace orvamail::bench

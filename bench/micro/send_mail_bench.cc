// A whole small send through the request layer: one recipient, one header
// line and a 2 KB body, queued with its control file and flushed to disk.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_inputs.h"
#include "request/send_mail.h"

namespace orvamail::bench {
namespace {

void BM_SendSmallMessage(benchmark::State& state) {
  // The server directories come from the registry; none is wanted here.
  setenv("ORVAMAIL_REGISTRY", "/nonexistent/orvamail-bench.reg", 1);
  const ScratchDirectory scratch;
  const std::string body = BodyText(2048);
  request::TSendMail mail;
  for (auto _ : state) {
    mail.SetSMTPFROM("sender@example.org");
    mail.SetSMTPTO("recipient@example.net");
    mail.SetHeader("Subject", "A small message");
    mail.SetBody(body);
    mail.SetSpoolDir(scratch.path());
    mail.SendMail();
    if (mail.Result() != 0) {
      state.SkipWithError(mail.ResultString().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendSmallMessage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvamail::bench

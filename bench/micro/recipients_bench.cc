// ParseRecipients into the sorted recipient list, as writing SMTPTO does.
#include <benchmark/benchmark.h>

#include "bench_inputs.h"
#include "common/string_list.h"
#include "request/recipients.h"

namespace orvamail::bench {
namespace {

// With 1'000 recipients most domains go unused; with 1'000'000 each gets about 100, so the runs
// differ in how often a domain repeats.
constexpr size_t kDomains = 10'000;

void BM_ParseRecipients(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  const std::string text = RecipientText(count, kDomains);
  for (auto _ : state) {
    StringList recipients;
    // Sorting is switched on before parsing, so the list is already in sorted mode when the
    // addresses arrive.
    recipients.SetSorted(true);
    request::ParseRecipients(text, recipients);
    benchmark::DoNotOptimize(recipients.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseRecipients)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvamail::bench

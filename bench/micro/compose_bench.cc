// Message composition: base64 lines of attachment bytes and body lines
// wrapped at a narrow WordWrap.
#include <benchmark/benchmark.h>

#include "bench_inputs.h"
#include "compose/base64_lines.h"
#include "compose/body_part.h"
#include "compose/line_list.h"

namespace orvamail::bench {
namespace {

constexpr size_t kMegabyte = 1 << 20;

void BM_EncodeBase64Lines(benchmark::State& state) {
  // The input is made before the loop, so generating it is not part of the measured time.
  const std::string bytes = AttachmentBytes(static_cast<size_t>(state.range(0)) * kMegabyte);
  for (auto _ : state) {
    // A fresh list on each pass keeps the lines of earlier passes from piling up in it.
    compose::LineList lines;
    compose::EncodeBase64Lines(bytes, lines);
    benchmark::DoNotOptimize(lines.Text().data());
  }
  // The rate counts raw attachment bytes, not the longer base64 text they turn into.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_EncodeBase64Lines)->Arg(1)->Arg(100)->ArgName("MB")->Unit(benchmark::kMillisecond);

void BM_AddBodyPartWordWrap76(benchmark::State& state) {
  const std::string body = BodyText(static_cast<size_t>(state.range(0)) * kMegabyte);
  // BodyText draws a width of 70 to 399 for its lines, so at 76 most of them have to be wrapped.
  const compose::BodyPartFormat format{.multipart = true, .boundary = "1.b==", .word_wrap = 76};
  for (auto _ : state) {
    compose::LineList lines;
    compose::AddBodyPart(format, "text/plain", body, lines);
    benchmark::DoNotOptimize(lines.Text().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_AddBodyPartWordWrap76)->Arg(10)->ArgName("MB")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvamail::bench

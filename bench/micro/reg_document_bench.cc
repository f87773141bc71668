// The registry store's text form with one key nested deep, as a value set on
// it is parsed, understood, edited and written back: the work of one change
// of the store without the disk. Reported with its fitted complexity, which
// stays linear in the depth.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/reg_document.h"

namespace orvamail::bench {
namespace {

namespace reg = olert::reg;

std::string DeepPath(size_t depth) {
  std::string path = "Deep";
  for (size_t level = 1; level < depth; ++level) path += "\\k" + std::to_string(level % 10);
  return path;
}

void BM_RegDeepKeySetValue(benchmark::State& state) {
  const size_t depth = static_cast<size_t>(state.range(0));
  const std::string path = DeepPath(depth);
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\" + path + "]\n";
  const reg::Value value{"v", REG_SZ, std::string("x\0", 2)};
  for (auto _ : state) {
    reg::ParseResult parsed = reg::Parse(text);
    reg::Content expected = parsed.document.Meaning();
    expected.SetValue(reg::Hive::kClassesRoot, path, value);
    parsed.document.SetValue(reg::Hive::kClassesRoot,
                             expected.Spelled(reg::Hive::kClassesRoot, path), value);
    benchmark::DoNotOptimize(reg::Write(parsed.document).size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RegDeepKeySetValue)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->ArgName("depth")
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();

}  // namespace
}  // namespace orvamail::bench

// Per-call cost of reading and rendering numbers, on typical and long input.
#include <benchmark/benchmark.h>

#include <string>

#include "number_text.h"
#include "string_source.h"

namespace {

void read_text(benchmark::State& state, const std::string& text) {
  while (state.KeepRunning()) {
    // A source is used up by one read, so each pass builds its own, and that cost is part of the
    // time measured.
    string_source input(text);
    benchmark::DoNotOptimize(read_number(input));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void read_typical(benchmark::State& state) { read_text(state, "100\n"); }
void read_fraction(benchmark::State& state) { read_text(state, "-459.67\n"); }
// 1 << 20 is 1,048,576 sevens; all past the first 768 are dropped digits, so this mostly times the
// skipping of long runs.
void read_megabyte_of_digits(benchmark::State& state) {
  read_text(state, std::string(std::size_t{1} << 20, '7') + "\n");
}

void format_value(benchmark::State& state, double value) {
  while (state.KeepRunning()) {
    const number_text text = format_number(value);
    benchmark::DoNotOptimize(text.view().data());
  }
}

// Rounds to 37.7778 with exponent 1, within -4 to 5, so append_fixed writes it.
void format_fixed(benchmark::State& state) {
  format_value(state, 37.77777777777778);
}
// Rounds to 5.55556 with exponent 9, above 5, so append_scientific runs and looks up the exponent
// width in the environment on each call.
void format_exponent(benchmark::State& state) {
  format_value(state, 5555555537.777778);
}

BENCHMARK(read_typical);
BENCHMARK(read_fraction);
BENCHMARK(read_megabyte_of_digits);
BENCHMARK(format_fixed);
BENCHMARK(format_exponent);

}  // namespace

BENCHMARK_MAIN();

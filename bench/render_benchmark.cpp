// The status image's drawing, per frame: measure the text, draw the pill,
// glyph and text, copy the pixels out and undo premultiplied alpha. This is
// what the tray ticker asks the UI thread for once a second during a shift.
// Beside it, the floor's drawing of a fixed 150 × 44 image.
//
//   render_benchmark [Google Benchmark options]
//   render_benchmark --frames=N CASE    draws CASE (e.g. draw/working) N times
//                                       in frames(), without timing: for
//                                       counting instructions under callgrind
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "floor_image.h"
#include "tray/render/status_image.h"

namespace {

const std::string kWorking = "0:07:30";
const std::string kOnBreak = "\u2615 12:34:56";

void draw(benchmark::State& state, const std::string& title) {
  for (auto _ : state) {
    auto image = vantro::draw_status_image(title, title.starts_with(vantro::kCoffeeCupPrefix));
    if (!image) {
      state.SkipWithError(image.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(image.value().pixels.data());
  }
}

// The floor: a fixed-size image, its surface and text layout kept between frames.
void draw_floor(benchmark::State& state, const std::string& title) {
  vantro::bench::FloorImage image;
  for (auto _ : state) benchmark::DoNotOptimize(image.draw(title).data());
}

[[gnu::noinline]] void frames(const std::function<void()>& one, long count) {
  for (long i = 0; i < count; ++i) one();
}

int count_frames(long count, const std::string& name) {
  vantro::bench::FloorImage floor;
  const std::map<std::string, std::function<void()>> cases = {
      {"draw/working", [] { benchmark::DoNotOptimize(vantro::draw_status_image(kWorking, false)); }},
      {"draw/on_break", [] { benchmark::DoNotOptimize(vantro::draw_status_image(kOnBreak, true)); }},
      {"draw_floor/working", [&floor] { benchmark::DoNotOptimize(floor.draw(kWorking).data()); }},
      {"draw_floor/on_break", [&floor] { benchmark::DoNotOptimize(floor.draw(kOnBreak).data()); }},
  };
  auto found = cases.find(name);
  if (found == cases.end()) return 2;
  found->second();  // first use: fonts and drawn-once parts, not counted
  frames(found->second, count);
  return 0;
}

}  // namespace

BENCHMARK_CAPTURE(draw_floor, working, kWorking)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw_floor, on_break, kOnBreak)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, working, kWorking)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, on_break, kOnBreak)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (argc == 3 && std::strncmp(argv[1], "--frames=", 9) == 0)
    return count_frames(std::strtol(argv[1] + 9, nullptr, 10), argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

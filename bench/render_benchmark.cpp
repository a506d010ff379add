// The status image's drawing, per frame: measure the text, draw the pill,
// glyph and text, copy the pixels out and undo premultiplied alpha. This is
// what the tray ticker asks the UI thread for once a second during a shift.
#include <benchmark/benchmark.h>

#include <string>

#include "floor_image.h"
#include "status_image/status_image.h"

namespace {

void draw(benchmark::State& state, const std::string& title) {
  for (auto _ : state) {
    auto image = vantro::draw_status_image(title);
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

}  // namespace

BENCHMARK_CAPTURE(draw_floor, working, std::string("0:07:30"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw_floor, on_break, std::string("\u2615 12:34:56"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, working, std::string("0:07:30"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, on_break, std::string("\u2615 12:34:56"))->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// The heap the square time pictures hold while the running time counts:
// draws the pictures of every minute from 0:00 on, as the tray does once a
// minute, and prints glibc's figures for the heap at each hour (and every
// ten minutes of the first). What stays in use is what pango's and cairo's
// font caches keep of the sizes drawn.
//
//   render_heap [HOURS] [--break]     (default 30 hours, working)
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tray/render/status_image.h"

int main(int argc, char** argv) {
  const int hours = argc > 1 ? std::atoi(argv[1]) : 30;
  const bool on_break = argc > 2 && std::strcmp(argv[2], "--break") == 0;
  const vantro::PictureNeeds squares{.pill = false};
  for (int minute = 0; minute < hours * 60; ++minute) {
    vantro::TrayShown shown;
    shown.running = vantro::RunningTime{minute / 60, minute % 60, 0, on_break};
    auto picture = vantro::status_picture(shown, vantro::ClockState::clocked_in, squares);
    if (!picture.time_images) return std::fprintf(stderr, "no pictures for %s\n", shown.running->text().c_str()), 1;
    if (minute % 60 == 59 || (minute < 60 && minute % 10 == 9)) {
      const struct mallinfo2 heap = mallinfo2();
      std::printf("%5d minutes: in use %6zu kB, heap %6zu kB\n", minute + 1, heap.uordblks / 1024, heap.arena / 1024);
    }
  }
  return 0;
}

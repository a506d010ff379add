// A check that stays on in fuzz builds: prints the failed condition and
// aborts, so libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#define CHECK(condition)                                                                \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      std::fprintf(stderr, "check failed: %s (line %d)\n", #condition, __LINE__);       \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

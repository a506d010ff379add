#include "platform/linux/run_shell.h"

#include <cstdio>

namespace vantro {

int run_shell() {
  std::fprintf(stderr, "error while building Vantro Desktop: not built yet\n");
  return 1;
}

}  // namespace vantro

// The app's shell as src/platform/linux/shell/run_shell.cpp builds it, with
// the panel made by the caller: the hidden-app measurement runs the real
// core, tray, push, keyring and HTTP client around a panel of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include <glib.h>

#include "shell/config.h"
#include "shell/panel_page.h"

namespace vantro::bench {

using MakePanel = std::function<std::unique_ptr<PanelPage>(const WindowConfig& window, PanelPage::Hooks hooks)>;

/** Runs the shell until SIGTERM/SIGINT; returns its exit status. */
int run_hidden_shell(MakePanel make_panel);

/** One line on standard output for the measuring script: "WHAT MICROSECONDS [detail]" (monotonic clock). */
inline void mark(const char* what, const char* detail = "") {
  std::printf("%s %lld %s\n", what, static_cast<long long>(g_get_monotonic_time()), detail);
  std::fflush(stdout);
}

}  // namespace vantro::bench

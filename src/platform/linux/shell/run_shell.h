#pragma once

#include "shell/no_tray_window.h"

namespace vantro {

/**
 * Hands over to the instance already running in the session (status 0), or
 * builds the application (`start`: by the user or by the login item), runs the event loop, and returns the exit status.
 */
int run_shell(StartKind start);

}  // namespace vantro

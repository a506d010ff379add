#pragma once

namespace vantro {

/** Builds the application, runs the event loop, and returns the exit status. */
int run_shell();

}  // namespace vantro

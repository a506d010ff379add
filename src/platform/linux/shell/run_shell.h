#pragma once

namespace vantro {

/**
 * Hands over to the instance already running in the session (status 0), or
 * builds the application, runs the event loop, and returns the exit status.
 */
int run_shell();

}  // namespace vantro

/*
 * Hands control to the shell and exits with its result.
 */
#include "platform/linux/run_shell.h"

int main() { return vantro::run_shell(); }

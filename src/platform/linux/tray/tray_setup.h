// The tray's parts on Linux: the menu exported over dbusmenu and the
// StatusNotifierItem that points at it, made for the shell's tray.
#pragma once

#include "platform/linux/tray/dbusmenu_menu.h"
#include "platform/linux/tray/sni_status_item.h"
#include "shell/config.h"
#include "shell/shell_tray.h"

namespace vantro {

/** Makes the dbusmenu menu and the StatusNotifierItem, drawn by the status-image renderer. */
TrayFactories linux_tray_factories(const AppConfig& config);

}  // namespace vantro

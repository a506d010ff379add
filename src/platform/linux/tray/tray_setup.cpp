/*
 * Builds the parts of the tray one by one and hands each to the caller under its general
 * interface, so no Linux type shows in a return value. The menu has to be made before the status
 * item, which takes it by reference, and the picture before it can exist needs that status item.
 * Menu and status item report a failed creation through Result.
 */
#include "platform/linux/tray/tray_setup.h"

#include <memory>

#include "platform/linux/tray/dbusmenu_menu.h"
#include "platform/linux/tray/sni_status_item.h"
#include "platform/linux/tray/status_report_service.h"
#include "platform/linux/tray/time_in_icon_file.h"
#include "tray/render/status_image.h"

namespace vantro {

namespace {
constexpr char kStatusItemId[] = "vantro-main";
// Given both to the menu and to the item's settings, so that the item points at the path where the
// menu is exported.
constexpr char kMenuPath[] = "/MenuBar";
}  // namespace

LinuxTray::LinuxTray(const AppConfig& config)
    : product_name_(config.identity.productName), app_id_(config.identity.identifier) {}

Result<std::unique_ptr<TrayMenu>> LinuxTray::make_menu(bool login_on, MenuCommands& commands) {
  // The callback holds a reference to commands, which must therefore outlive the menu's last
  // event.
  auto menu = LiveStatusMenu::create(kMenuPath, login_on,
                                     [&commands](const std::string& id) { handle_menu_event(commands, id); });
  if (!menu) return fail(menu.error());
  return std::unique_ptr<TrayMenu>(std::move(menu.value()));
}

Result<std::unique_ptr<StatusItem>> LinuxTray::make_status_item(StatusItemListener& listener, TrayMenu& menu) {
  SniItemSettings settings{kStatusItemId, product_name_, product_name_, kMenuPath,
                           state_image(ClockState::clocked_out)};
  auto item = SniStatusItem::create(std::move(settings), listener, &menu);
  if (!item) return fail(item.error());
  return std::unique_ptr<StatusItem>(std::move(item.value()));
}

std::unique_ptr<TrayReader> LinuxTray::make_picture(StatusItem& item) {
  return std::make_unique<StatusItemPicture>(item);
}

std::unique_ptr<StatusReportSink> LinuxTray::make_status_report() { return DbusStatusReport::create(app_id_); }

std::unique_ptr<TimeInIconStore> LinuxTray::make_time_in_icon_store() { return std::make_unique<TimeInIconFile>(); }

}  // namespace vantro

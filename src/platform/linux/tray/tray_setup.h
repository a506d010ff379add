// The tray's parts on Linux: the menu exported over dbusmenu, the
// StatusNotifierItem that points at it, its picture drawn by the
// status-image renderer, the report on the session bus and the file that
// keeps the "Show Time in Icon" pick.
#pragma once

#include <string>

#include "shell/config.h"
#include "shell/shell_tray.h"

namespace vantro {

class LinuxTray final : public TrayPlatform {
 public:
  explicit LinuxTray(const AppConfig& config);

  Result<std::unique_ptr<TrayMenu>> make_menu(bool login_on, MenuCommands& commands) override;
  Result<std::unique_ptr<StatusItem>> make_status_item(StatusItemListener& listener, TrayMenu& menu) override;
  std::unique_ptr<TrayReader> make_picture(StatusItem& item) override;
  std::unique_ptr<StatusReportSink> make_status_report() override;
  std::unique_ptr<TimeInIconStore> make_time_in_icon_store() override;

 private:
  std::string product_name_;
  std::string app_id_;
};

}  // namespace vantro

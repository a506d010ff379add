#include "platform/linux/tray/tray_setup.h"

#include <memory>

#include "platform/linux/tray/status_report_service.h"
#include "platform/linux/tray/time_in_icon_file.h"
#include "tray/render/status_image.h"

namespace vantro {

namespace {
constexpr char kStatusItemId[] = "vantro-main";
constexpr char kMenuPath[] = "/MenuBar";
}  // namespace

TrayFactories linux_tray_factories(const AppConfig& config) {
  TrayFactories factories;
  factories.render = render_status_image;
  // The item pops the menu up for hosts that ask it to. The shell's tray
  // removes the item before the menu, so the item never asks a menu that
  // is gone.
  auto live_menu = std::make_shared<LiveStatusMenu*>(nullptr);
  factories.make_menu = [live_menu](TrayClockState& clock, bool login_on, TrayFactories::MenuPick on_pick)
      -> Result<std::unique_ptr<StatusMenuModelSink>> {
    auto menu = LiveStatusMenu::create(kMenuPath, clock, login_on, std::move(on_pick));
    if (!menu) return fail(menu.error());
    *live_menu = menu.value().get();
    return std::unique_ptr<StatusMenuModelSink>(std::move(menu.value()));
  };
  const std::string product_name = config.identity.productName;
  factories.make_status_item = [product_name, live_menu](std::function<void()> on_registered,
                                                         TrayFactories::ItemEvent on_event,
                                                         TrayFactories::HostSeen on_host,
                                                         TrayFactories::HostPresence on_presence)
      -> Result<std::unique_ptr<StatusItem>> {
    SniItemSettings settings{
        kStatusItemId,           product_name, product_name, kMenuPath, state_image(ClockState::clocked_out),
        std::move(on_registered),
        [live_menu](int x, int y) {
          if (*live_menu) (*live_menu)->pop_up(x, y);
        },
        std::move(on_host),
        std::move(on_presence)};
    auto item = SniStatusItem::create(std::move(settings), std::move(on_event));
    if (!item) return fail(item.error());
    return std::unique_ptr<StatusItem>(std::move(item.value()));
  };
  factories.make_status_report = [app_id = config.identity.identifier]() -> std::unique_ptr<StatusReportSink> {
    return DbusStatusReport::create(app_id);
  };
  factories.make_time_in_icon_store = [] { return std::unique_ptr<TimeInIconStore>(std::make_unique<TimeInIconFile>()); };
  return factories;
}

}  // namespace vantro

#include "platform/linux/tray/tray_setup.h"

#include "tray/render/status_image.h"

namespace vantro {

namespace {
constexpr char kStatusItemId[] = "vantro-main";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kInitialTooltip[] = "Vantro";
}  // namespace

TrayFactories linux_tray_factories(const AppConfig& config) {
  TrayFactories factories;
  factories.render = render_status_image;
  factories.make_menu = [](TrayClockState& clock, bool login_on,
                           TrayFactories::MenuPick on_pick) -> Result<std::unique_ptr<StatusMenuModelSink>> {
    auto menu = LiveStatusMenu::create(kMenuPath, clock, login_on, std::move(on_pick));
    if (!menu) return fail(menu.error());
    return std::unique_ptr<StatusMenuModelSink>(std::move(menu.value()));
  };
  const std::string product_name =
      config.identity.productName.empty() ? "Vantro" : config.identity.productName;
  factories.make_status_item = [product_name](
                                   std::function<void()> on_registered,
                                   TrayFactories::ItemEvent on_event) -> Result<std::unique_ptr<StatusItem>> {
    SniItemSettings settings{
        kStatusItemId,           product_name, kInitialTooltip, kMenuPath, state_image("clocked_out"),
        std::move(on_registered)};
    auto item = SniStatusItem::create(std::move(settings), std::move(on_event));
    if (!item) return fail(item.error());
    return std::unique_ptr<StatusItem>(std::move(item.value()));
  };
  return factories;
}

}  // namespace vantro

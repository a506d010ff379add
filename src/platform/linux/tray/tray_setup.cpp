#include "platform/linux/tray/tray_setup.h"

#include "tray/status_item_events.h"
#include "tray/status_menu.h"
#include "platform/linux/tray/dbusmenu_menu.h"
#include "platform/linux/tray/sni_status_item.h"
#include "tray/render/status_image.h"
#include "tray/tray_ticker.h"

namespace vantro {

namespace {
constexpr char kStatusItemId[] = "vantro-main";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kInitialTooltip[] = "Vantro";
}  // namespace

TraySetup::TraySetup(AppHandle& app, TrayClockState& clock, const AppConfig& config)
    : app_(app),
      clock_(clock),
      product_name_(config.identity.productName.empty() ? "Vantro" : config.identity.productName),
      ticker_(std::make_unique<TickerThread>()) {
  clock_.render = render_status_image;
}

TraySetup::~TraySetup() {
  ticker_.reset();
  if (item_ && app_.status_item == item_.get()) app_.status_item = nullptr;
  if (menu_ && app_.menu == menu_.get()) app_.menu = nullptr;
}

SetupSteps TraySetup::steps() {
  SetupSteps steps;
  steps.build_status_item = [this](bool login_on) { return build_status_item(login_on); };
  steps.attach_panel_handlers = [this] { attach_panel_handlers(app_); };
  steps.start_ticker = [this] { return ticker_->start(app_, clock_); };
  return steps;
}

Result<void> TraySetup::build_status_item(bool login_on) {
  auto menu = LiveStatusMenu::create(kMenuPath, clock_, login_on, [this](const std::string& id) {
    handle_menu_event(app_, positioner_, id);
  });
  if (!menu) return fail(menu.error());

  SniItemSettings settings{
      kStatusItemId, product_name_, kInitialTooltip, kMenuPath, state_image("clocked_out"), on_panel_needed_};
  auto item = SniStatusItem::create(std::move(settings), [this](const StatusItemEvent& event) {
    if (on_panel_needed_) on_panel_needed_();
    handle_status_item_event(app_, positioner_, event);
  });
  if (!item) return fail(item.error());

  menu_ = std::move(menu.value());
  item_ = std::move(item.value());
  app_.status_item = item_.get();
  app_.menu = menu_.get();
  return {};
}

}  // namespace vantro

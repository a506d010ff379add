// The tray item against a fake watcher and host on the private session bus:
// registration, what the host reads, clicks, and the menu.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/tray_fakes.h"
#include "fake_tray_host.h"
#include "shell/config.h"
#include "platform/linux/shell/glib_ui_queue.h"
#include "platform/linux/tray/dbusmenu_menu.h"
#include "platform/linux/tray/sni_status_item.h"
#include "platform/linux/tray/time_in_icon_file.h"
#include "platform/linux/tray/tray_setup.h"
#include "tray/render/status_image.h"
#include "tray/last_tray_state.h"
#include "tray/status_item_events.h"
#include "tray/tray_ticker.h"

namespace vantro {
namespace {

using namespace testing_fakes;
using namespace testing_host;
using namespace std::chrono_literals;

const std::string kCup = "\xE2\x98\x95 ";

TEST(SniArgbPixels, StraightRgbaBecomesArgbInNetworkOrder) {
  RgbaImage image{2, 1, {0x11, 0x22, 0x33, 0x80, 0xAA, 0xBB, 0xCC, 0xFF}};
  EXPECT_EQ(sni_argb_pixels(image),
            (std::vector<std::uint8_t>{0x80, 0x11, 0x22, 0x33, 0xFF, 0xAA, 0xBB, 0xCC}));
}

TEST(WatcherListsItem, EachWayAWatcherNamesAnItem) {
  const std::string unique = ":1.42";
  const std::string well_known = "org.kde.StatusNotifierItem-7-1";
  struct Case {
    std::vector<std::string> entries;
    bool listed;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{":1.42"}, true},                                   // the name registered
      {{":1.42/StatusNotifierItem"}, true},                // name and path
      {{":1.42@/StatusNotifierItem"}, true},               // GNOME's extension
      {{"org.kde.StatusNotifierItem-7-1"}, true},          // found by the well-known name
      {{"org.kde.StatusNotifierItem-7-1/StatusNotifierItem"}, true},
      {{":1.421"}, false},                                 // a longer unique name
      {{":1.421@/StatusNotifierItem", ":1.4"}, false},
      {{"org.kde.StatusNotifierItem-7-10"}, false},        // another process's item
      {{":1.5", ":1.42"}, true},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& e : c.entries) shown += e + " ";
    EXPECT_EQ(watcher_lists_item(c.entries, unique, well_known), c.listed) << shown;
  }
  EXPECT_FALSE(watcher_lists_item({""}, "", ""));
}

// One (iiay) pixmap: A, R, G, B -> R, G, B, A.
RgbaImage decode_pixmap(GVariant* pixmap) {
  RgbaImage image;
  gint32 width = 0, height = 0;
  GVariant* bytes = nullptr;
  g_variant_get(pixmap, "(ii@ay)", &width, &height, &bytes);
  gsize size = 0;
  auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  for (gsize i = 0; i + 3 < size; i += 4)
    image.pixels.insert(image.pixels.end(), {data[i + 1], data[i + 2], data[i + 3], data[i]});
  g_variant_unref(bytes);
  return image;
}

std::vector<RgbaImage> decode_icons(GVariant* pixmaps) {
  std::vector<RgbaImage> images;
  for (gsize i = 0; pixmaps && i < g_variant_n_children(pixmaps); ++i) {
    Variant pixmap(g_variant_get_child_value(pixmaps, i));
    images.push_back(decode_pixmap(pixmap.get()));
  }
  return images;
}

/** The one pixmap of an icon; an empty image when there is not exactly one. */
RgbaImage decode_icon(GVariant* pixmaps) {
  std::vector<RgbaImage> images = decode_icons(pixmaps);
  return images.size() == 1 ? images.front() : RgbaImage{};
}

std::string text_of(const gchar* text) { return text ? text : "<none>"; }

/** The unique name that owns `name` on the session bus; empty when none does. */
std::string owner_of(const std::string& name) {
  GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return "";
  Variant reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name.c_str()),
                                            G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  if (!reply) return "";
  const gchar* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return owner;
}

struct Tooltip {
  std::string title;
  std::string description;
};

Tooltip tooltip_of(GVariant* value) {
  if (!value) return {"<none>", "<none>"};
  const gchar *title = nullptr, *description = nullptr;
  g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &description);
  return {title, description};
}

/** The Linux tray, with the "Show Time in Icon" pick kept in the session's folders or, by default, for the run only. */
class TestTray final : public TrayPlatform {
 public:
  TestTray(const AppConfig& config, bool keep_pick) : linux_(config), keep_pick_(keep_pick) {}
  Result<std::unique_ptr<TrayMenu>> make_menu(bool login_on, MenuCommands& commands) override {
    return linux_.make_menu(login_on, commands);
  }
  Result<std::unique_ptr<StatusItem>> make_status_item(StatusItemListener& listener, TrayMenu& menu) override {
    return linux_.make_status_item(listener, menu);
  }
  std::unique_ptr<TrayReader> make_picture(StatusItem& item) override { return linux_.make_picture(item); }
  std::unique_ptr<StatusReportSink> make_status_report() override { return linux_.make_status_report(); }
  std::unique_ptr<TimeInIconStore> make_time_in_icon_store() override {
    return keep_pick_ ? linux_.make_time_in_icon_store() : nullptr;
  }

 private:
  LinuxTray linux_;
  bool keep_pick_;
};

/** What the item tells, acted on as the shell does. */
struct ItemListener final : StatusItemListener {
  PanelWindow* panel = nullptr;
  EventSink* events = nullptr;
  ShellTray* tray = nullptr;
  std::vector<bool> presence;
  void item_registered() override {}
  void item_event(const StatusItemEvent& event) override {
    handle_status_item_event(panel, *events, tray->positioner(), event);
  }
  void tray_host_program(const std::string& program) override { tray->tray_host_program(program); }
  void tray_host_present(bool present) override { presence.push_back(present); }
};

struct TrayFixture : testing::Test {
  Journal journal;
  FakeEvents events{journal};
  GlibUiQueue ui;  // the shell's own: posted work runs on the main context the tests pump
  FakePanel panel{journal};
  FakeLoginItem login{journal};
  std::vector<int> exits;
  AppHandle app;
  TrayClockState clock;
  TrayModel model;
  AppConfig config;
  std::unique_ptr<FakeTrayHost> host;
  std::unique_ptr<TestTray> platform;
  ItemListener listener;
  std::unique_ptr<ShellTray> tray;

  void SetUp() override {
    app.events = &events;
    app.ui = &ui;
    app.panel = &panel;
    app.login_item = &login;
    app.quit = [this](int status) { exits.push_back(status); };
    app.tray = &model;
    listener.panel = &panel;
    listener.events = &events;
    panel.work_area = {0, 28, 1280, 772};
    config.identity.productName = "Vantro";
    last_tray_state().replace(ClockState::clocked_out);
  }

  void TearDown() override {
    tray.reset();
    host.reset();
    pump_for(50ms);
    last_tray_state().replace(ClockState::clocked_out);
  }

  void start_host() {
    host = std::make_unique<FakeTrayHost>();
    ASSERT_TRUE(host->wait_owned());
  }

  /** A host waiting for the watcher's name another process owns now. */
  void start_host_queued() { host = std::make_unique<FakeTrayHost>(); }

  /** Without `keep_pick`, the "Show Time in Icon" pick is not written to the session's folders. */
  void build(bool login_on = false, bool keep_pick = false) {
    tray.reset();
    platform = std::make_unique<TestTray>(config, keep_pick);
    tray = std::make_unique<ShellTray>(app, clock, model, *platform);
    listener.tray = tray.get();
    ASSERT_TRUE(tray->build(login_on, listener));
    attach_panel_handlers(&panel);
  }

  /** The panel sent new clock parameters: the tray shows their count now, as the command does. */
  void clock_sent() { model.show_time(counted_text(clock, monotonic_clock_ms())); }

  // The Linux parts the platform made.
  SniStatusItem* sni_item() const { return static_cast<SniStatusItem*>(tray->status_item()); }
  LiveStatusMenu* live_menu() const { return static_cast<LiveStatusMenu*>(tray->menu()); }
  const std::string& item_name() { return sni_item()->bus_name(); }

  void wait_registered(std::size_t count) {
    ASSERT_TRUE(pump_until([&] { return host->registrations().size() >= count; })) << "no registration";
    // Under its connection's unique name, which also owns the well-known one.
    EXPECT_EQ(host->registrations().back(), host->registration_senders().back());
    EXPECT_EQ(host->registrations().back(), owner_of(item_name()));
  }

  /** The item's properties as a host reads them after a signal. */
  ItemProxy item() { return host->read_item(item_name()); }
  std::string label() { return text_of(vantro_status_notifier_item_get_xayatana_label(item().get())); }
  Tooltip tooltip() { return tooltip_of(vantro_status_notifier_item_get_tool_tip(item().get())); }
  RgbaImage icon() { return decode_icon(vantro_status_notifier_item_get_icon_pixmap(item().get())); }
  std::vector<RgbaImage> icons() { return decode_icons(vantro_status_notifier_item_get_icon_pixmap(item().get())); }
};

TEST_F(TrayFixture, RegistersWithTheWatcherAndAgainWhenItRestarts) {
  start_host();
  build();
  wait_registered(1);
  host->restart();
  ASSERT_TRUE(host->wait_owned());
  wait_registered(1);  // the new watcher knows nothing of the old registration
}

TEST_F(TrayFixture, RegistersAgainWhenTheHostDropsIt) {
  start_host();
  build();
  wait_registered(1);
  // Another application's item going changes nothing.
  host->announce_unregistered(":1.9999");
  pump_for(300ms);
  EXPECT_EQ(host->registrations().size(), 1u);
  host->drop(host->registrations().back());
  wait_registered(2);
  host->drop(host->registrations().back());
  wait_registered(3);
}

TEST_F(TrayFixture, RegistersWithAWatcherThatAppearsLater) {
  build();
  pump_for(100ms);
  start_host();
  wait_registered(1);
}

TEST_F(TrayFixture, HostReadsTheItemAsDescribed) {
  start_host();
  build();
  wait_registered(1);
  ItemProxy read = item();
  VantroStatusNotifierItem* props = read.get();
  ASSERT_TRUE(props);
  EXPECT_EQ(text_of(vantro_status_notifier_item_get_id(props)), "vantro-main");
  EXPECT_EQ(text_of(vantro_status_notifier_item_get_category(props)), "ApplicationStatus");
  EXPECT_EQ(text_of(vantro_status_notifier_item_get_status(props)), "Active");
  EXPECT_EQ(text_of(vantro_status_notifier_item_get_title(props)), "Vantro");
  EXPECT_EQ(text_of(vantro_status_notifier_item_get_menu(props)), "/MenuBar");
  EXPECT_EQ(text_of(vantro_status_notifier_item_get_xayatana_label(props)), "");
  EXPECT_EQ(text_of(vantro_status_notifier_item_get_xayatana_label_guide(props)), "00:00:00");
  EXPECT_FALSE(vantro_status_notifier_item_get_item_is_menu(props));
  Tooltip tooltip = tooltip_of(vantro_status_notifier_item_get_tool_tip(props));
  EXPECT_EQ(tooltip.title, "Vantro");
  EXPECT_EQ(tooltip.description, "");
  EXPECT_EQ(decode_icon(vantro_status_notifier_item_get_icon_pixmap(props)), state_image(ClockState::clocked_out));

  // Hosts that read one property at a time get every one, with the type
  // hosts expect (pixmaps and the tooltip are structures a host decodes by
  // their exact signature).
  EXPECT_EQ(g_variant_get_type_string(host->get(item_name(), "IconPixmap").get()), std::string("a(iiay)"));
  EXPECT_EQ(g_variant_get_type_string(host->get(item_name(), "ToolTip").get()), std::string("(sa(iiay)ss)"));
  for (GDBusPropertyInfo** property = vantro_status_notifier_item_interface_info()->properties; *property;
       ++property) {
    Variant value = host->get(item_name(), (*property)->name);
    ASSERT_TRUE(value) << (*property)->name;
    EXPECT_EQ(g_variant_get_type_string(value.get()), std::string((*property)->signature))
        << (*property)->name;
  }
}

TEST_F(TrayFixture, StateTooltipLabelAndIconFollowTheClock) {
  start_host();
  build();
  wait_registered(1);
  host->listen(item_name());

  // The user has picked the label (as on a host that draws it).
  tray->time_in_icon()->toggle();
  ASSERT_FALSE(tray->time_in_icon()->shown());
  constexpr std::int64_t kNow = 1765792800000;
  std::int64_t now = kNow;
  TrayTicker ticker(ui, events, clock, model, [&] { return now; });
  ASSERT_TRUE(set_tray_state(&model, clock, ClockState::clocked_in, "Working since 9:00", std::nullopt));
  ASSERT_TRUE(set_tray_clock_at(clock, {true, false, kNow - 3722000, 0, 0}, kNow));
  ASSERT_TRUE(pump_until(
      [&] { return host->signal_count("NewToolTip") >= 1 && host->signal_count("NewIcon") >= 1; }));
  EXPECT_EQ(tooltip().title, "Working since 9:00");
  EXPECT_EQ(icon(), state_image(ClockState::clocked_in));

  // The label ticks; the tooltip shows no seconds, so it is signalled once a minute.
  std::optional<std::size_t> tooltips;
  for (const char* expected : {"1:02:03", "1:02:04"}) {
    now += 1000;
    ticker.tick();
    ASSERT_TRUE(pump_until([&] { return label() == expected; })) << expected;
    EXPECT_EQ(tooltip().description, "1:02");
    if (tooltips) {
      EXPECT_EQ(host->signal_count("NewToolTip"), *tooltips);
    }
    tooltips = host->signal_count("NewToolTip");
    ASSERT_TRUE(host->last_signal("XAyatanaNewLabel"));
    const gchar *label = nullptr, *guide = nullptr;
    g_variant_get(host->last_signal("XAyatanaNewLabel"), "(&s&s)", &label, &guide);
    EXPECT_STREQ(label, expected);
    EXPECT_STREQ(guide, "00:00:00");
  }

  // A break: the on-break icon, the cup in front of the time.
  ASSERT_TRUE(set_tray_state(&model, clock, ClockState::on_break, "On a break", std::nullopt));
  ASSERT_TRUE(set_tray_clock_at(clock, {true, true, now - 449000, 0, 0}, now));
  now += 1000;
  ticker.tick();
  ASSERT_TRUE(pump_until([&] { return label() == kCup + "0:07:30"; }));
  Tooltip on_break = tooltip();
  EXPECT_EQ(on_break.title, "On a break");
  EXPECT_EQ(on_break.description, kCup + "0:07");
  EXPECT_EQ(icon(), state_image(ClockState::on_break));

  // Clocked out: the label empties at once and the icon is the clocked-out one.
  ASSERT_TRUE(set_tray_state(&model, clock, ClockState::clocked_out, "Not clocked in", std::nullopt));
  ASSERT_TRUE(pump_until([&] { return label().empty(); }));
  EXPECT_EQ(icon(), state_image(ClockState::clocked_out));
  EXPECT_EQ(tooltip().title, "Not clocked in");

  // The item signals only with its own signals: its properties never send
  // PropertiesChanged (hosts would read everything again on each one).
  EXPECT_EQ(host->signal_count("PropertiesChanged"), 0u);
}

TEST_F(TrayFixture, TheTickerThreadCountsTheServicesTime) {
  start_host();
  build();
  wait_registered(1);
  tray->time_in_icon()->toggle();  // the label, which shows the seconds
  ASSERT_TRUE(tray->start_ticker());
  // A service whose clock is a day behind this machine's: the count is the service's.
  const std::int64_t service_now = 1'765'792'800'000;
  ASSERT_TRUE(set_tray_clock(clock, true, false, service_now - 3723000, 0, 0, service_now));
  ASSERT_TRUE(pump_until([&] { return label().rfind("1:02:0", 0) == 0; }, 4s)) << label();
}

TEST_F(TrayFixture, ActivateOpensThePanelUnderTheClickInsideTheWorkArea) {
  start_host();
  build();
  wait_registered(1);
  host->click_item(item_name(), FakeTrayHost::kActivate, 1210, 12);
  ASSERT_TRUE(pump_until([&] { return panel.shown; }));
  EXPECT_EQ(journal.entries,
            (std::vector<std::string>{"move:960,28", "show", "focus", "emit:panel-shown:null"}));
  ASSERT_TRUE(tray->positioner().item_rect());
  EXPECT_EQ(tray->positioner().item_rect()->x, 1210);

  journal.entries.clear();
  host->click_item(item_name(), FakeTrayHost::kActivate, 600, 790);
  EXPECT_EQ(journal.entries,
            (std::vector<std::string>{"move:440,440", "show", "focus", "emit:panel-shown:null"}));

  journal.entries.clear();
  panel.change_focus(false);
  EXPECT_FALSE(panel.shown);
  EXPECT_EQ(journal.entries, std::vector<std::string>{"hide"});
}

TEST_F(TrayFixture, MiddleClickOnlyRecordsThePoint) {
  start_host();
  build();
  wait_registered(1);
  host->click_item(item_name(), FakeTrayHost::kSecondaryActivate, 200, 6);
  pump_for(50ms);
  EXPECT_TRUE(journal.entries.empty());
  ASSERT_TRUE(tray->positioner().item_rect());
  EXPECT_EQ(tray->positioner().item_rect()->x, 200);
  EXPECT_FALSE(live_menu()->popup().shown());
}

struct LayoutEntry {
  gint32 id;
  std::string label;
  std::string type;
  std::string toggle_type;
  gint32 toggle_state;
};

std::vector<LayoutEntry> layout_of(FakeTrayHost& host, const std::string& name) {
  Variant root = host.menu_layout(name, "/MenuBar");
  std::vector<LayoutEntry> entries;
  if (!root) return entries;
  GVariant* children = g_variant_get_child_value(root.get(), 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    LayoutEntry entry{};
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &props, nullptr);
    const gchar* text = nullptr;
    if (g_variant_lookup(props, "label", "&s", &text)) entry.label = text;
    if (g_variant_lookup(props, "type", "&s", &text)) entry.type = text;
    if (g_variant_lookup(props, "toggle-type", "&s", &text)) entry.toggle_type = text;
    entry.toggle_state = -1;
    g_variant_lookup(props, "toggle-state", "i", &entry.toggle_state);
    entries.push_back(entry);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  return entries;
}

void click(FakeTrayHost& host, const std::string& name, gint32 id) {
  host.menu_event(name, "/MenuBar", id, "clicked");
}

const LayoutEntry* entry_labelled(const std::vector<LayoutEntry>& entries, const std::string& label) {
  for (const auto& entry : entries)
    if (entry.label == label) return &entry;
  return nullptr;
}

TEST_F(TrayFixture, MenuLayoutAndClicks) {
  start_host();
  login.enabled = true;
  build(/*login_on=*/true);
  wait_registered(1);
  ASSERT_TRUE(pump_until([&] { return layout_of(*host, item_name()).size() == 8; }));
  auto entries = layout_of(*host, item_name());
  EXPECT_EQ(entries[0].label, "Signed out");
  EXPECT_EQ(entries[1].label, "Sign In\u2026");
  EXPECT_EQ(entries[2].label, "Open Vantro");
  EXPECT_EQ(entries[3].type, "separator");
  EXPECT_EQ(entries[4].label, "Show Time in Icon");
  EXPECT_EQ(entries[4].toggle_type, "checkmark");
  EXPECT_EQ(entries[4].toggle_state, 1);
  EXPECT_EQ(entries[5].label, "Open at Login");
  EXPECT_EQ(entries[5].toggle_type, "checkmark");
  EXPECT_EQ(entries[5].toggle_state, 1);
  EXPECT_EQ(entries[6].type, "separator");
  EXPECT_EQ(entries[7].label, "Quit Vantro");
  EXPECT_EQ(entries[7].toggle_type, "");
  const gint32 login_id = entries[5].id;
  LiveStatusMenu& menu = *live_menu();

  click(*host, item_name(), login_id);
  ASSERT_TRUE(pump_until([&] { return !login.enabled; }));
  EXPECT_FALSE(menu.menu().checked("toggle-login"));
  EXPECT_EQ(layout_of(*host, item_name())[5].toggle_state, 0);

  click(*host, item_name(), login_id);
  ASSERT_TRUE(pump_until([&] { return login.enabled; }));
  EXPECT_TRUE(menu.menu().checked("toggle-login"));

  // A failed query turns the login item on; the mark flips regardless.
  login.query_fails = true;
  journal.entries.clear();
  click(*host, item_name(), login_id);
  ASSERT_TRUE(pump_until([&] { return !journal.entries.empty(); }));
  EXPECT_EQ(journal.entries, std::vector<std::string>{"login:on"});
  EXPECT_FALSE(menu.menu().checked("toggle-login"));

  // "Sign In…" opens the panel.
  journal.entries.clear();
  click(*host, item_name(), entries[1].id);
  ASSERT_TRUE(pump_until([&] { return !journal.entries.empty() && journal.entries.back() == "emit:panel-shown:null"; }));

  EXPECT_TRUE(exits.empty());
  click(*host, item_name(), entries[7].id);
  ASSERT_TRUE(pump_until([&] { return !exits.empty(); }));
  EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(TrayFixture, TheMenuFollowsTheStateAndKeepsTheLoginMark) {
  start_host();
  build(/*login_on=*/false);
  wait_registered(1);
  host->listen(item_name());
  LiveStatusMenu& menu = *live_menu();
  ASSERT_TRUE(pump_until([&] { return layout_of(*host, item_name()).size() == 8; }));
  click(*host, item_name(), entry_labelled(layout_of(*host, item_name()), "Open at Login")->id);
  ASSERT_TRUE(pump_until([&] { return login.enabled; }));

  // A state change is a new layout, and the mark set by the click survives it.
  const auto layouts = host->signal_count("LayoutUpdated");
  model.set_menu(ClockState::clocked_out, true);
  ASSERT_TRUE(pump_until([&] { return host->signal_count("LayoutUpdated") > layouts; }));
  auto entries = layout_of(*host, item_name());
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[0].label, "Clocked out");
  ASSERT_NE(entry_labelled(entries, "Clock In"), nullptr);
  EXPECT_EQ(entry_labelled(entries, "Open at Login")->toggle_state, 1);

  // "Clock In" asks the panel to punch; the panel is not opened for it.
  journal.entries.clear();
  click(*host, item_name(), entry_labelled(entries, "Clock In")->id);
  ASSERT_TRUE(pump_until([&] { return !journal.entries.empty(); }));
  EXPECT_EQ(journal.entries, std::vector<std::string>{"emit:tray-punch:{\"action\":\"in\"}"});

  // Working with a fresh count: the line carries the running time, the punches of the state follow.
  const std::int64_t now = 1'765'792'800'000;
  ASSERT_TRUE(set_tray_clock(clock, true, false, now - 2 * 3600000 - 15 * 60000 - 7000, 0, now + 600000, now));
  clock_sent();
  model.set_menu(ClockState::clocked_in, true);
  entries = layout_of(*host, item_name());
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[0].label.rfind("Working \u00b7 2:15:", 0), 0u) << entries[0].label;
  EXPECT_EQ(entries[1].label, "Start Break\u2026");
  EXPECT_EQ(entries[2].label, "Clock Out\u2026");

  // Only the enabled state changes while a punch is in flight: properties, not a new layout.
  const auto layouts_before = host->signal_count("LayoutUpdated");
  const auto updates_before = host->signal_count("ItemsPropertiesUpdated");
  model.set_menu(ClockState::clocked_in, false);
  ASSERT_TRUE(pump_until([&] { return host->signal_count("ItemsPropertiesUpdated") > updates_before; }));
  EXPECT_EQ(host->signal_count("LayoutUpdated"), layouts_before);
  Variant boxed = host->menu_property(item_name(), "/MenuBar", entries[1].id, "enabled");
  ASSERT_TRUE(boxed);
  Variant value(g_variant_get_variant(boxed.get()));
  EXPECT_FALSE(g_variant_get_boolean(value.get()));

  // Opened by a host, the line is rewritten at once; closed, it is left alone.
  EXPECT_FALSE(menu.open());
  host->menu_event(item_name(), "/MenuBar", 0, "opened");
  EXPECT_TRUE(menu.open());
  host->menu_event(item_name(), "/MenuBar", 0, "closed");
  EXPECT_FALSE(menu.open());
}

TEST_F(TrayFixture, LoginItemOffStartsUnchecked) {
  start_host();
  build(/*login_on=*/false);
  wait_registered(1);
  ASSERT_TRUE(pump_until([&] { return layout_of(*host, item_name()).size() == 8; }));
  EXPECT_EQ(entry_labelled(layout_of(*host, item_name()), "Open at Login")->toggle_state, 0);
}

// What a host that asks the item for its menu (ContextMenu) gets: the
// application's own menu, here on the X11 display.
std::vector<std::string> popup_labels(const PopupMenu& popup) {
  std::vector<std::string> labels;
  if (!popup.widget()) return labels;
  GList* children = gtk_container_get_children(GTK_CONTAINER(popup.widget()));
  for (GList* child = children; child; child = child->next) {
    const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(child->data));
    std::string text = label ? label : "";
    if (GTK_IS_SEPARATOR_MENU_ITEM(child->data)) text = "-";
    if (!gtk_widget_get_sensitive(GTK_WIDGET(child->data))) text += " (disabled)";
    if (GTK_IS_CHECK_MENU_ITEM(child->data))
      text += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(child->data)) ? " [x]" : " [ ]";
    labels.push_back(text);
  }
  g_list_free(children);
  return labels;
}

/** Picks the entry as a person does: the menu closes, then the entry acts. */
void pick(const PopupMenu& popup, const std::string& label) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(popup.widget()));
  for (GList* child = children; child; child = child->next) {
    const gchar* text = gtk_menu_item_get_label(GTK_MENU_ITEM(child->data));
    if (text && label == text) gtk_menu_shell_activate_item(GTK_MENU_SHELL(popup.widget()), GTK_WIDGET(child->data), TRUE);
  }
  g_list_free(children);
}

TEST_F(TrayFixture, ContextMenuPopsUpTheSameMenuWhosePicksActAsTheExportedOnes) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  start_host();
  build(/*login_on=*/false);
  wait_registered(1);
  LiveStatusMenu& menu = *live_menu();
  const PopupMenu& popup = menu.popup();

  host->click_item(item_name(), FakeTrayHost::kContextMenu, 1200, 5);
  ASSERT_TRUE(pump_until([&] { return popup.widget() && gtk_widget_get_mapped(GTK_WIDGET(popup.widget())); }))
      << "no menu popped up";
  EXPECT_EQ(popup_labels(popup),
            (std::vector<std::string>{"Signed out", "Sign In\u2026", "Open Vantro", "-",
                                      "Show Time in Icon [x]", "Open at Login [ ]", "-", "Quit Vantro"}));
  EXPECT_TRUE(journal.entries.empty()) << "the panel was opened";
  ASSERT_TRUE(tray->positioner().item_rect());
  EXPECT_EQ(tray->positioner().item_rect()->x, 1200);
  EXPECT_TRUE(menu.open()) << "the open menu's status line is not kept current";

  // The open menu follows the state: another punch is a new set of entries,
  // a punch in flight only disables them.
  const std::int64_t now = 1'765'792'800'000;
  ASSERT_TRUE(set_tray_clock(clock, true, false, now - 3600000 - 60000, 0, now + 600000, now));
  clock_sent();
  model.set_menu(ClockState::clocked_in, true);
  auto labels = popup_labels(popup);
  ASSERT_EQ(labels.size(), 9u);
  EXPECT_EQ(labels[0].rfind("Working \u00b7 1:01:", 0), 0u) << labels[0];
  EXPECT_EQ(labels[1], "Start Break\u2026");
  EXPECT_EQ(labels[2], "Clock Out\u2026");

  // A screen reader reads the status line by its accessible name, which keeps
  // the time it first told while the menu stays open: the line ticks on.
  const auto status_name = [&] {
    GList* children = gtk_container_get_children(GTK_CONTAINER(popup.widget()));
    std::string name = atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(children->data)));
    g_list_free(children);
    return name;
  };
  const std::string told = status_name();
  EXPECT_EQ(told, "Working, " + labels[0].substr(std::string("Working \u00b7 ").size()));
  ASSERT_TRUE(set_tray_clock(clock, true, false, now - 2 * 3600000 - 60000, 0, now + 600000, now));
  clock_sent();
  EXPECT_EQ(popup_labels(popup)[0].rfind("Working \u00b7 2:01:", 0), 0u) << popup_labels(popup)[0];
  EXPECT_EQ(status_name(), told);
  model.set_menu(ClockState::clocked_in, false);
  labels = popup_labels(popup);
  EXPECT_EQ(labels[1], "Start Break\u2026 (disabled)");
  EXPECT_EQ(labels[2], "Clock Out\u2026 (disabled)");
  model.set_menu(ClockState::clocked_in, true);

  // A pick acts as the same click on the exported menu: the login mark
  // flips there too, and the menu is closed.
  pick(popup, "Open at Login");
  ASSERT_TRUE(pump_until([&] { return login.enabled; }));
  EXPECT_TRUE(menu.menu().checked("toggle-login"));
  EXPECT_EQ(entry_labelled(layout_of(*host, item_name()), "Open at Login")->toggle_state, 1);
  EXPECT_FALSE(popup.shown());
  EXPECT_FALSE(menu.open());

  // Shown again, with the mark; closed without a pick, nothing happens.
  host->click_item(item_name(), FakeTrayHost::kContextMenu, 1200, 5);
  ASSERT_TRUE(pump_until([&] { return popup.widget() && gtk_widget_get_mapped(GTK_WIDGET(popup.widget())); }));
  EXPECT_EQ(popup_labels(popup)[6], "Open at Login [x]");
  journal.entries.clear();
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(popup.widget()));
  pump_for(50ms);
  EXPECT_FALSE(popup.shown());
  EXPECT_TRUE(journal.entries.empty());
  EXPECT_TRUE(login.enabled);

  // "Clock Out…" from it opens the panel asking, as from the exported menu.
  host->click_item(item_name(), FakeTrayHost::kContextMenu, 1200, 5);
  ASSERT_TRUE(pump_until([&] { return popup.widget() && gtk_widget_get_mapped(GTK_WIDGET(popup.widget())); }));
  pick(popup, "Clock Out\u2026");
  ASSERT_TRUE(pump_until([&] { return !journal.entries.empty() && journal.entries.back() == "emit:panel-shown:null"; }));
  EXPECT_EQ(journal.entries.front(), "emit:tray-confirm:{\"action\":\"out\"}");
}

// ---- the running time in the picture ---------------------------------------

/** The square pictures the renderer draws for a running time as the item shows it. */
std::vector<RgbaImage> drawn_for(const std::string& time_text) {
  TrayShown shown;
  shown.running = RunningTime::read(time_text);
  return *status_picture(shown, ClockState::clocked_in, {.pill = false}).time_images;
}

TEST_F(TrayFixture, WhereTheHostDrawsNoLabelTheTimeIsDrawnIntoThePictureOnceAMinute) {
  start_host();  // this test program: a host not known to draw labels
  build();
  wait_registered(1);
  host->listen(item_name());
  constexpr std::int64_t kNow = 1765792800000;
  std::int64_t now = kNow;
  TrayTicker ticker(ui, events, clock, model, [&] { return now; });
  ASSERT_TRUE(set_tray_state(&model, clock, ClockState::clocked_in, "Working since 9:00", std::nullopt));
  ASSERT_TRUE(set_tray_clock_at(clock, {true, false, kNow - 3718000, 0, 0}, kNow));  // 1:01:58
  now += 1000;
  ticker.tick();
  ASSERT_TRUE(pump_until([&] { return icons() == drawn_for("1:01:59"); })) << icons().size() << " pixmaps";
  const auto sizes = [](const std::vector<RgbaImage>& images) {
    std::vector<std::uint32_t> found;
    for (const auto& image : images) found.push_back(image.width * 1000 + image.height);
    return found;
  };
  EXPECT_EQ(sizes(icons()), (std::vector<std::uint32_t>{16016, 22022, 24024, 32032, 44044, 48048, 64064, 96096,
                                                         128128}));
  EXPECT_EQ(label(), "") << "the time is not shown twice";
  EXPECT_EQ(tooltip().description, "1:01");
  const auto icons_signalled = host->signal_count("NewIcon");

  // The seconds tick without a new picture; the next minute brings one.
  now += 1000;
  ticker.tick();
  ASSERT_TRUE(pump_until([&] { return tooltip().description == "1:02"; }));
  ASSERT_TRUE(pump_until([&] { return host->signal_count("NewIcon") == icons_signalled + 1; }));
  EXPECT_EQ(icons(), drawn_for("1:02:00"));
  now += 1000;
  ticker.tick();
  pump_for(100ms);
  EXPECT_EQ(host->signal_count("NewIcon"), icons_signalled + 1);
  EXPECT_EQ(label(), "");

  // A break: amber, the cup.
  ASSERT_TRUE(set_tray_state(&model, clock, ClockState::on_break, "On a break", std::nullopt));
  ASSERT_TRUE(set_tray_clock_at(clock, {true, true, now - 449000, 0, 0}, now));
  now += 1000;
  ticker.tick();
  ASSERT_TRUE(pump_until([&] { return icons() == drawn_for(kCup + "0:07:30"); }));
  EXPECT_NE(icons(), drawn_for("0:07:30"));

  // Clocked out: the clocked-out image alone.
  ASSERT_TRUE(set_tray_state(&model, clock, ClockState::clocked_out, "Not clocked in", std::nullopt));
  ASSERT_TRUE(pump_until([&] { return icons() == std::vector<RgbaImage>{state_image(ClockState::clocked_out)}; }));
  EXPECT_EQ(label(), "");

  // What hosts rely on holds throughout.
  ItemProxy read = item();
  EXPECT_EQ(text_of(vantro_status_notifier_item_get_status(read.get())), "Active");
  EXPECT_FALSE(vantro_status_notifier_item_get_item_is_menu(read.get()));
  EXPECT_EQ(text_of(vantro_status_notifier_item_get_icon_name(read.get())), "");
  EXPECT_EQ(text_of(vantro_status_notifier_item_get_title(read.get())), "Vantro");
  EXPECT_EQ(host->signal_count("PropertiesChanged"), 0u);
}

TEST_F(TrayFixture, ShowTimeInIconFromTheMenuMovesTheTimeBetweenPictureAndLabel) {
  start_host();
  build();
  wait_registered(1);
  constexpr std::int64_t kNow = 1765792800000;
  TrayTicker ticker(ui, events, clock, model, [&] { return kNow; });
  ASSERT_TRUE(set_tray_state(&model, clock, ClockState::clocked_in, "Working", std::nullopt));
  ASSERT_TRUE(set_tray_clock_at(clock, {true, false, kNow - 3723000, 0, 0}, kNow));
  ticker.tick();
  ASSERT_TRUE(pump_until([&] { return icons() == drawn_for("1:02:03"); }));
  ASSERT_TRUE(pump_until([&] { return layout_of(*host, item_name()).size() == 8; }));
  const gint32 time_in_icon = entry_labelled(layout_of(*host, item_name()), "Show Time in Icon")->id;
  EXPECT_EQ(entry_labelled(layout_of(*host, item_name()), "Show Time in Icon")->toggle_state, 1);

  click(*host, item_name(), time_in_icon);
  ASSERT_TRUE(pump_until([&] { return label() == "1:02:03"; }));
  EXPECT_EQ(icon(), state_image(ClockState::clocked_in));
  EXPECT_EQ(entry_labelled(layout_of(*host, item_name()), "Show Time in Icon")->toggle_state, 0);
  EXPECT_EQ(tooltip().description, "1:02") << "the tooltip keeps the time either way";

  click(*host, item_name(), time_in_icon);
  ASSERT_TRUE(pump_until([&] { return icons() == drawn_for("1:02:03"); }));
  EXPECT_EQ(label(), "");
  EXPECT_EQ(entry_labelled(layout_of(*host, item_name()), "Show Time in Icon")->toggle_state, 1);
}

/** A watcher in a process of its own whose program is `program` (its argv[0]); stopped when destroyed. */
class NamedWatcher {
 public:
  explicit NamedWatcher(const std::string& program) {
    const std::string script = std::string(std::getenv("VANTRO_SOURCE_DIR") ? std::getenv("VANTRO_SOURCE_DIR") : ".") +
                               "/tests/support/named_watcher.py";
    const gchar* argv[] = {"/usr/bin/python3", program.c_str(), script.c_str(), nullptr};
    gint out = -1;
    GError* raw = nullptr;
    started_ = g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                        GSpawnFlags(G_SPAWN_FILE_AND_ARGV_ZERO | G_SPAWN_DO_NOT_REAP_CHILD),
                                        nullptr, nullptr, &pid_, &in_, &out, nullptr, &raw);
    GErrorPtr error(raw);
    if (!started_) return;
    char line[16] = {};
    ssize_t got = read(out, line, sizeof line - 1);  // "ready" once it owns the name
    close(out);
    started_ = got > 0 && std::string(line).rfind("ready", 0) == 0;
  }
  ~NamedWatcher() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    close(in_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
  }
  bool started() const { return started_; }

 private:
  GPid pid_ = 0;
  gint in_ = -1;
  bool started_ = false;
};

TEST_F(TrayFixture, TheHostIsFoundOutFromTheWatchersProgramAndAgainWhenItChanges) {
  auto gnome = std::make_unique<NamedWatcher>("gnome-shell");
  ASSERT_TRUE(gnome->started()) << "the stand-in GNOME Shell watcher did not start";
  start_host_queued();  // next in line for the watcher's name
  build();
  constexpr std::int64_t kNow = 1765792800000;
  TrayTicker ticker(ui, events, clock, model, [&] { return kNow; });
  ASSERT_TRUE(set_tray_state(&model, clock, ClockState::clocked_in, "Working", std::nullopt));
  ASSERT_TRUE(set_tray_clock_at(clock, {true, false, kNow - 3723000, 0, 0}, kNow));
  ticker.tick();
  // GNOME Shell draws the label: the state image with the time beside it.
  ASSERT_TRUE(pump_until([&] { return label() == "1:02:03"; })) << label();
  EXPECT_EQ(icon(), state_image(ClockState::clocked_in));
  EXPECT_FALSE(tray->time_in_icon()->shown());

  // The watcher's owner changes to a host that draws no label: the picture carries the time.
  gnome->stop();
  ASSERT_TRUE(host->wait_owned());
  wait_registered(1);
  ASSERT_TRUE(pump_until([&] { return icons() == drawn_for("1:02:03"); }));
  EXPECT_EQ(label(), "");
  EXPECT_TRUE(tray->time_in_icon()->shown());
}

// What the item tells of the tray host: none without a watcher, then the
// watcher's word on a registered host as it changes, and none again when the
// watcher goes.
TEST_F(TrayFixture, TheItemTellsWhetherATrayHostIsThere) {
  const std::vector<bool>& told = listener.presence;
  build();
  ASSERT_TRUE(pump_until([&] { return !told.empty(); }));
  EXPECT_EQ(told, (std::vector<bool>{false}));

  start_host();
  ASSERT_TRUE(pump_until([&] { return told.size() == 2; }));
  EXPECT_TRUE(told.back());
  host->set_host_registered(false);
  ASSERT_TRUE(pump_until([&] { return told.size() == 3; }));
  EXPECT_FALSE(told.back());
  host->set_host_registered(true);
  ASSERT_TRUE(pump_until([&] { return told.size() == 4; }));
  EXPECT_TRUE(told.back());
  host.reset();
  ASSERT_TRUE(pump_until([&] { return told.size() == 5; }));
  EXPECT_FALSE(told.back());
}

TEST_F(TrayFixture, ThePickIsKeptForTheNextStartOnEveryHost) {
  start_host();
  build(false, /*keep_pick=*/true);
  wait_registered(1);
  ASSERT_TRUE(pump_until([&] { return layout_of(*host, item_name()).size() == 8; }));
  click(*host, item_name(), entry_labelled(layout_of(*host, item_name()), "Show Time in Icon")->id);
  ASSERT_TRUE(pump_until([&] { return !tray->time_in_icon()->shown(); }));

  // The next start, on a host that draws no label: still the label, the mark off.
  tray.reset();
  pump_for(50ms);
  build(false, /*keep_pick=*/true);
  wait_registered(2);
  EXPECT_FALSE(tray->time_in_icon()->shown());
  ASSERT_TRUE(pump_until([&] { return layout_of(*host, item_name()).size() == 8; }));
  EXPECT_EQ(entry_labelled(layout_of(*host, item_name()), "Show Time in Icon")->toggle_state, 0);
  pump_for(100ms);  // the host found out changes nothing
  EXPECT_FALSE(tray->time_in_icon()->shown());

  // Picked back, kept as such.
  click(*host, item_name(), entry_labelled(layout_of(*host, item_name()), "Show Time in Icon")->id);
  ASSERT_TRUE(pump_until([&] { return tray->time_in_icon()->shown(); }));
  EXPECT_EQ(TimeInIconFile().load(), std::optional<bool>(true));
  std::remove(TimeInIconFile::path().c_str());
}

TEST(TimeInIconFile, KeepsThePickUnderTheConfigFolderAndOtherKeysBeside) {
  char folder_template[] = "/tmp/vantro-pick.XXXXXX";
  ASSERT_TRUE(mkdtemp(folder_template));
  const std::string folder = folder_template;
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = before ? before : "";
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  TimeInIconFile file;
  EXPECT_EQ(TimeInIconFile::path(), folder + "/vantro-desktop/tray.ini");
  EXPECT_EQ(file.load(), std::nullopt) << "no file: no pick";
  file.save(false);
  EXPECT_EQ(file.load(), std::optional<bool>(false));
  file.save(true);
  EXPECT_EQ(file.load(), std::optional<bool>(true));
  gchar* text = nullptr;
  ASSERT_TRUE(g_file_get_contents(TimeInIconFile::path().c_str(), &text, nullptr, nullptr));
  GCharPtr owned(text);
  EXPECT_NE(std::string(text).find("[Tray]\nShowTimeInIcon=true"), std::string::npos) << text;

  // A damaged value reads as no pick.
  ASSERT_TRUE(g_file_set_contents(TimeInIconFile::path().c_str(), "[Tray]\nShowTimeInIcon=perhaps\n", -1, nullptr));
  EXPECT_EQ(file.load(), std::nullopt);

  if (before) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vantro

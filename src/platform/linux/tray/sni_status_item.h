// The status item on Linux: a StatusNotifierItem exported over D-Bus and
// registered with the desktop's org.kde.StatusNotifierWatcher.
//
// Tray hosts fit every icon into a square slot, so a wide picture would be
// unreadable there. While a time runs the item shows it either drawn into
// square pictures of several sizes (the host picks the nearest) or, where
// the host draws labels, as its label (XAyatanaLabel) beside the square
// image of the clock state — never both. The tooltip carries it always.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "tray/status_item.h"

namespace vantro {

/**
 * The running time as the tooltip shows it: without its seconds ("1:02" for
 * "1:02:03", "☕ 0:07" for "☕ 0:07:30"), so the tooltip changes once a
 * minute, not every second; any other text unchanged.
 */
std::string tooltip_time_text(const std::string& time_text);

/**
 * Whether a watcher's RegisteredStatusNotifierItems holds the item: an entry
 * that is its unique or its well-known bus name, alone or followed by an
 * object path ("/path" or "@/path").
 */
bool watcher_lists_item(const std::vector<std::string>& entries, const std::string& unique_name,
                        const std::string& well_known_name);

/** The program (argv[0]'s last component, else the short name) of a process, read from /proc; empty when gone. */
std::string process_program(std::uint32_t pid);

/** Straight-alpha RGBA bytes as StatusNotifierItem pixmaps want them: A, R, G, B in network byte order. */
std::vector<std::uint8_t> sni_argb_pixels(const RgbaImage& image);

struct SniItemSettings {
  std::string id;
  /** The application's name, shown by hosts that list items. */
  std::string title;
  std::string tooltip;
  /** Object path of the exported menu. */
  std::string menu_path;
  RgbaImage icon;
  /** Told on the UI thread each time a watcher has answered a registration (accepted or refused). */
  std::function<void()> on_registered;
  /**
   * Told on the UI thread when a host asks the item to show its menu itself
   * (ContextMenu, with the host's screen point); hosts that draw the
   * exported menu do not ask.
   */
  std::function<void(int x, int y)> on_context_menu;
  /**
   * Told on the UI thread with the program that owns the watcher each time
   * a watcher appears (its process's program name; empty when it cannot be
   * found out).
   */
  std::function<void(const std::string& program)> on_host;
  /**
   * Told on the UI thread whether a tray host is there (tray_host_present:
   * a watcher that says a host is registered), once known at start and
   * each time it changed.
   */
  std::function<void(bool present)> on_presence;
};

class SniStatusItem final : public StatusItem {
 public:
  /** Told on the UI thread about each click the host reports. */
  using EventHandler = std::function<void(const StatusItemEvent&)>;

  /**
   * Exports the item on the session bus and registers it with the watcher,
   * now, each time a watcher (re)appears and whenever the watcher stops
   * listing it. Fails when there is no session
   * bus or the object cannot be exported.
   */
  static Result<std::unique_ptr<SniStatusItem>> create(SniItemSettings settings, EventHandler on_event);

  ~SniStatusItem() override;
  SniStatusItem(const SniStatusItem&) = delete;
  SniStatusItem& operator=(const SniStatusItem&) = delete;

  Result<void> set_picture(const StatusPicture& picture) override;
  Result<void> set_title(const std::string& title) override;
  Result<void> set_tooltip(const std::string& tooltip) override;
  /** Hosts fit icons into a square slot: no pill; the time in square pictures or as the label. */
  bool shows_wide_picture() const override { return false; }
  bool shows_time_in_picture() const override;
  void set_time_in_icon(bool shown) override;

  /** The well-known name the item owns (it registers its connection's unique name). */
  const std::string& bus_name() const;

  struct State;

 private:
  explicit SniStatusItem(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vantro

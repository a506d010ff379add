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
#include "tray/tray_model.h"

namespace vantro {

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
};

class SniStatusItem final : public StatusItem {
 public:
  /**
   * Exports the item on the session bus and registers it with the watcher,
   * now, each time a watcher (re)appears and whenever the watcher stops
   * listing it; tells `listener` what it learns and the host reports. A
   * host that asks the item to show its menu itself (ContextMenu) gets
   * `menu` popped up at its point (none: nothing). Fails when there is no
   * session bus or the object cannot be exported. `listener` and `menu`
   * outlive the item.
   */
  static Result<std::unique_ptr<SniStatusItem>> create(SniItemSettings settings, StatusItemListener& listener,
                                                       TrayMenu* menu);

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

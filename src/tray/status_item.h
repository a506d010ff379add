// The status item (tray item) as the core sees it: its picture, the text
// beside it, its tooltip, and the mouse events it reports. The Linux
// implementation speaks StatusNotifierItem over D-Bus; the tests use fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "panel_window/panel_window.h"

namespace vantro {

/** Pixels as R, G, B, A bytes, straight (not premultiplied) alpha, rows top first, no padding. */
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

/**
 * The status item's picture, made once a second while a time runs: the
 * images in it are shared, not copied, so that an item can tell a new one
 * from the last by its address. `image` is what a menu bar that shows wide
 * images displays: the drawn pill with the running time, or a built-in state
 * image; it is left empty for items that show only square images. Those
 * show `state_image` (or `time_images`) and carry `time_text` as text.
 */
struct StatusPicture {
  RgbaImage image;
  /**
   * The running time or title the picture stands for; empty when there is
   * none. `image` holds it drawn, unless the item shows only `state_image`.
   */
  std::string time_text;
  /** `time_text` without seconds, for the tooltip ("☕ 0:07"); empty when there is none. */
  std::string tooltip_text;
  /** The built-in square image of the current clock state. */
  std::shared_ptr<const RgbaImage> state_image;
  /**
   * The running time drawn into square pictures of several sizes, for
   * items that show the time in the picture; none when no time runs or the
   * item shows it as text.
   */
  std::shared_ptr<const std::vector<RgbaImage>> time_images;
  /** What `time_images` show, as one line ("1h 07"); empty without them. */
  std::string drawn_text;
};

/** A mouse event on the status item, as the status-item facility reports it. */
struct StatusItemEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class ButtonState { down, up };

  Kind kind = Kind::click;
  /** The status item's rectangle, in screen pixels (a zero-size rectangle at the click point where the host
   * reports no more). */
  ScreenRect rect;
  Button button = Button::left;
  ButtonState state = ButtonState::up;
};

/**
 * Without a tray host the status item cannot be shown and the app has no
 * handle: once none has appeared this long after start (or after the host
 * went away), the platform says so on standard error, once per absence, and
 * keeps waiting for one.
 */
inline constexpr int kNoTrayHostGraceSeconds = 10;
inline constexpr const char* kNoTrayHostNotice =
    "Vantro Desktop: no system tray is running (nothing provides org.kde.StatusNotifierWatcher), so the "
    "Vantro "
    "icon cannot be shown. On GNOME, install and enable the AppIndicator extension, which provides the tray. "
    "Vantro keeps running and shows its icon as soon as a tray appears.";

/** What a status item tells the app, on the UI thread. */
class StatusItemListener {
 public:
  virtual ~StatusItemListener() = default;
  /** A tray host answered the item's registration (accepted or refused). */
  virtual void item_registered() = 0;
  /** A click or hover the host reported. */
  virtual void item_event(const StatusItemEvent& event) = 0;
  /** The program that runs the tray host, each time a host appears (empty: unknown). */
  virtual void tray_host_program(const std::string& program) = 0;
  /** Whether a tray host is there to show the item: once known at start, then each time it changed. */
  virtual void tray_host_present(bool present) = 0;
};

class StatusItem {
 public:
  virtual ~StatusItem() = default;
  virtual Result<void> set_picture(const StatusPicture& picture) = 0;
  /** Text shown beside the picture; the empty text removes it. */
  virtual Result<void> set_title(const std::string& title) = 0;
  virtual Result<void> set_tooltip(const std::string& tooltip) = 0;
  /** False where the host shows only the square state image: the wide picture is then not drawn. */
  virtual bool shows_wide_picture() const { return true; }
  /** Whether the item draws the running time into its square picture: only then are `time_images` drawn. */
  virtual bool shows_time_in_picture() const { return false; }
  /**
   * Whether the running time is drawn into the square picture (true) or
   * carried as text beside the state image (false). Where the item shows
   * wide pictures the pill holds it either way.
   */
  virtual void set_time_in_icon(bool) {}
};

}  // namespace vantro

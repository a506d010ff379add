// The status item's picture: a dark pill with the teal clock glyph and the
// running time (amber during a break), the running time drawn into square
// pictures for trays that fit every icon into a square slot, or one of three
// built-in 64 × 64 images of the clock state when there is no time to show.
// Drawn with Cairo and Pango; needs no display.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "registry/names.h"
#include "tray/status_item.h"
#include "tray/tray_model.h"

namespace vantro {

inline constexpr std::uint32_t kPillHeight = 44;
/** Room for the glyph before the text (54) and the margin after it (13). */
inline constexpr std::uint32_t kPillExtraWidth = 67;
inline constexpr std::uint32_t kStateImageSize = 64;

/**
 * The pill's width for a measured text width: the width rounded up (0 when
 * negative or not a number), limited to the unsigned 32-bit range, plus 67,
 * again limited to that range instead of wrapping around.
 */
std::uint32_t pill_width(double text_width);

/**
 * Copies `height` rows of `width` native-endian, premultiplied ARGB32 words
 * (Cairo's image format), row r starting at data + r × stride, into one
 * contiguous buffer of R, G, B, A bytes, still premultiplied.
 */
Result<std::vector<std::uint8_t>> copy_argb32_rows(const std::uint8_t* data, std::size_t stride,
                                                   std::uint32_t width, std::uint32_t height);

/** Undoes premultiplied alpha in R, G, B, A bytes; fully transparent and opaque pixels are kept. */
void unpremultiply(std::vector<std::uint8_t>& rgba);

/** Draws the pill for a non-empty text, in a break's colours or a shift's: W × 44, straight-alpha RGBA. */
Result<RgbaImage> draw_status_image(const std::string& text, bool on_break);

/**
 * Draws the clocked-out mark (teal ring, hand and hub at opacity 242/255) on
 * the 64 × 64 grid of the state images, centre (32, 32); scale the context
 * for another size. The application's icons are drawn from it as well.
 */
void draw_clocked_out_mark(cairo_t* cr);

/** The square sizes the time is drawn at: each tray's slot and twice it, so each host picks a crisp one. */
inline constexpr std::uint32_t kTimeImageSizes[] = {16, 22, 24, 32, 44, 48, 64, 96, 128};

/**
 * What a square picture shows of the running time: hours and minutes, no
 * seconds (the picture changes once a minute). On a break, the cup and the
 * hours only once there is one.
 */
struct PictureText {
  bool on_break = false;
  /** "1h"; empty on a break of less than an hour. */
  std::string hours;
  /** Always two digits: "07". */
  std::string minutes;

  /** One line for comparing and logs: "1h 07", "☕ 07", "☕ 1h 07". */
  std::string line() const;
  friend bool operator==(const PictureText&, const PictureText&) = default;
};

/** The picture text for a running time. */
PictureText picture_text(const RunningTime& running);

/**
 * Draws `text` into a `size` × `size` picture: a dark rounded square with a
 * rim in the state's colour (teal at work, amber on a break), the hours (or
 * the cup) above and the minutes below, large, in the same colour.
 */
Result<RgbaImage> draw_time_image(const PictureText& text, std::uint32_t size);

/**
 * The pixel size at which a square picture draws `text` into a `width` ×
 * `height` box: as large as its ink fits, and the same for every text of
 * the same digit shape ("07" and "59"), so drawing minute after minute
 * uses a few font sizes, not one per text. 0 when the text has no ink.
 */
Result<double> fitted_text_px(const std::string& text, double width, double height);

/** Working and on a break give their images; clocked out and signed out the clocked-out image. */
const RgbaImage& state_image(ClockState state);
/** The same image, shared: it lives as long as the program. */
std::shared_ptr<const RgbaImage> shared_state_image(ClockState state);

/** What a picture is made with, besides its title and state. */
struct PictureNeeds {
  /** The wide pill, for items that show wide pictures. */
  bool pill = true;
  /** The running time in square pictures, for items that show it there. */
  bool time_images = true;
};

/**
 * The picture of what the tray shows, with the state image of `state`: the
 * drawn pill when there is a text to show and the drawing succeeds,
 * otherwise the state image. Without the pill in `needs` it is not drawn and
 * `image` stays empty; the text is still carried as `time_text`. A running
 * time also gets its square pictures (`time_images`, one per size of
 * kTimeImageSizes) when `needs` asks for them; they are drawn again only
 * when the picture text differs from the last one drawn, and shared until
 * then.
 */
StatusPicture status_picture(const TrayShown& shown, ClockState state, PictureNeeds needs = {});

/**
 * Draws the picture of what the tray shows (no text: the state image of the
 * last state) and installs it on `item`, with no text beside it; the pill is
 * drawn only for an item that shows wide pictures.
 * UI thread only; never fails: the status item's own failures are ignored.
 */
void render_status_image(StatusItem& item, const TrayShown& shown);

/**
 * The status item's picture as a part that shows the tray: where the time
 * shows follows the user's pick, and the picture is drawn again when its
 * text, its colours, the state image or where the time shows changed.
 */
class StatusItemPicture final : public TrayReader {
 public:
  explicit StatusItemPicture(StatusItem& item) : item_(item) {}
  void show(const TrayShown& shown) override;

 private:
  struct Drawn {
    std::optional<std::string> text;
    bool on_break = false;
    ClockState state = ClockState::clocked_out;
    bool time_in_icon = false;
    friend bool operator==(const Drawn&, const Drawn&) = default;
  };
  StatusItem& item_;
  std::optional<Drawn> drawn_;
};

}  // namespace vantro

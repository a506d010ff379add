#include "tray/render/status_image.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "base/c_ptr.h"
#include "tray/last_tray_state.h"

namespace vantro {

namespace {

struct Colour {
  double red, green, blue;
};
constexpr Colour kTeal{95 / 255.0, 203 / 255.0, 179 / 255.0};
constexpr Colour kAmber{224 / 255.0, 166 / 255.0, 60 / 255.0};
constexpr Colour kPillColour{14 / 255.0, 58 / 255.0, 58 / 255.0};

constexpr double kFontSizePx = 34;
constexpr double kTextLeft = 54;

using Surface = CPtr<cairo_surface_t, cairo_surface_destroy>;
using Context = CPtr<cairo_t, cairo_destroy>;
using Layout = CPtr<PangoLayout, g_object_unref>;
using Font = CPtr<PangoFont, g_object_unref>;
using FontDescription = CPtr<PangoFontDescription, pango_font_description_free>;
using AttrList = CPtr<PangoAttrList, pango_attr_list_unref>;

void set_colour(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c.red, c.green, c.blue); }

void circle(cairo_t* cr, double cx, double cy, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
  cairo_close_path(cr);
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A bold sans face with tabular digits, so the text does not wobble as the
// seconds change; the plain sans face when that face cannot be loaded.
Result<FontDescription> text_font(PangoContext* context) {
  for (const char* family : {"DejaVu Sans", "Sans"}) {
    FontDescription description(pango_font_description_new());
    pango_font_description_set_family(description.get(), family);
    if (std::strcmp(family, "Sans") != 0)
      pango_font_description_set_weight(description.get(), PANGO_WEIGHT_BOLD);
    pango_font_description_set_absolute_size(description.get(), kFontSizePx * PANGO_SCALE);
    Font loaded(pango_context_load_font(context, description.get()));
    if (loaded) return description;
  }
  return fail("no font for the status image");
}

// The text in the status image's face at `size_px`, tabular digits on.
Result<Layout> sized_layout(cairo_t* cr, const std::string& text, double size_px) {
  Layout layout(pango_cairo_create_layout(cr));
  if (!layout) return fail("no text layout");
  auto font = text_font(pango_layout_get_context(layout.get()));
  if (!font) return fail(font.error());
  pango_font_description_set_absolute_size(font.value().get(), size_px * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.value().get());
  AttrList attributes(pango_attr_list_new());
  pango_attr_list_insert(attributes.get(), pango_attr_font_features_new("tnum=1"));
  pango_layout_set_attributes(layout.get(), attributes.get());
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

Result<Layout> text_layout(cairo_t* cr, const std::string& title) { return sized_layout(cr, title, kFontSizePx); }

Result<RgbaImage> surface_pixels(cairo_surface_t* surface, std::uint32_t width, std::uint32_t height) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  if (!data || stride < 0) return fail("no pixels");
  auto rows = copy_argb32_rows(data, static_cast<std::size_t>(stride), width, height);
  if (!rows) return fail(rows.error());
  unpremultiply(rows.value());
  return RgbaImage{width, height, std::move(rows.value())};
}

// The pill's glyph: a ring, a hand at 42° clockwise from twelve and a hub,
// centred at (28, 22) from the top-left corner.
void draw_pill_glyph(cairo_t* cr) {
  set_colour(cr, kTeal);
  cairo_set_line_width(cr, 2.53125);
  circle(cr, 28, 22, 12.0234375);
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 28, 22);
  cairo_line_to(cr, 34.295055282635445, kPillHeight - 28.991367178436548);
  cairo_stroke(cr);
  circle(cr, 28, 22, 3.1640625 / 2);
  cairo_fill(cr);
}

void draw_pill_background(cairo_t* cr, std::uint32_t width) {
  set_colour(cr, kPillColour);
  rounded_rect(cr, 0, 0, width, kPillHeight, kPillHeight / 2.0);
  cairo_fill(cr);
  draw_pill_glyph(cr);
}

// The pill and its glyph depend only on the width, which stays the same while
// the seconds count (the digits are tabular), and drawing them costs more
// than the rest of a frame together. The last width's background is kept and
// copied into each new image; the image itself is drawn anew every time.
// UI thread only, like all drawing.
class PillBackground {
 public:
  cairo_surface_t* get(std::uint32_t width) {
    if (width != width_ || !surface_) {
      surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), kPillHeight));
      width_ = width;
      if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) {
        surface_.reset();
        return nullptr;
      }
      Context cr(cairo_create(surface_.get()));
      draw_pill_background(cr.get(), width);
      cairo_surface_flush(surface_.get());
    }
    return surface_.get();
  }

 private:
  Surface surface_;
  std::uint32_t width_ = 0;
};

// ---- the running time in a square picture ---------------------------------

struct Box {
  double x, y, width, height;
};

// `text` with each digit a zero: with tabular digits, the room every text
// of the same shape ("07" and "59", "1h" and "9h") can take.
std::string digit_shape(std::string text) {
  for (char& c : text)
    if (c >= '0' && c <= '9') c = '0';
  return text;
}

// The pixel size at which `text` fills a `width` × `height` box with its
// ink (not its line height); 0 when it has no ink. The size fits the text's
// digit shape as well as the text, so all texts of one shape get one size:
// each size is a font that pango and cairo keep in their caches, and a size
// per text (one per minute and picture size) would fill them with hundreds.
Result<double> fitted_px(cairo_t* cr, const std::string& text, double width, double height) {
  constexpr double kProbePx = 100;
  PangoRectangle ink{0, 0, 0, 0};
  for (const std::string& measured : {digit_shape(text), text}) {
    auto probe = sized_layout(cr, measured, kProbePx);
    if (!probe) return fail(probe.error());
    PangoRectangle extents;
    pango_layout_get_pixel_extents(probe.value().get(), &extents, nullptr);
    ink.width = std::max(ink.width, extents.width);
    ink.height = std::max(ink.height, extents.height);
  }
  if (ink.width <= 0 || ink.height <= 0) return 0.0;
  return kProbePx * std::min(width / ink.width, height / ink.height);
}

// Shows `text` at its fitted size, centred in the box by its ink. Laid out
// twice: once to measure, once at the fitting size, so the font's hinting
// works at the size drawn.
Result<void> show_fitted(cairo_t* cr, const std::string& text, const Box& box) {
  auto size_px = fitted_px(cr, text, box.width, box.height);
  if (!size_px) return fail(size_px.error());
  if (size_px.value() <= 0) return {};
  auto layout = sized_layout(cr, text, size_px.value());
  if (!layout) return fail(layout.error());
  PangoRectangle fitted;
  pango_layout_get_extents(layout.value().get(), &fitted, nullptr);
  const double x = static_cast<double>(fitted.x) / PANGO_SCALE, y = static_cast<double>(fitted.y) / PANGO_SCALE;
  const double w = static_cast<double>(fitted.width) / PANGO_SCALE, h = static_cast<double>(fitted.height) / PANGO_SCALE;
  cairo_move_to(cr, std::round(box.x + (box.width - w) / 2 - x), std::round(box.y + (box.height - h) / 2 - y));
  pango_cairo_show_layout(cr, layout.value().get());
  return {};
}

// A cup seen from the side, with its handle on the right, filling the box's
// height: a tapering body and a ring for the handle.
void draw_cup(cairo_t* cr, const Box& box) {
  const double h = box.height;
  const double body = h * 1.0;  // the body's width at its rim
  const double x = box.x + (box.width - body * 1.35) / 2;
  cairo_new_sub_path(cr);
  cairo_move_to(cr, x, box.y);
  cairo_line_to(cr, x + body, box.y);
  cairo_line_to(cr, x + body * 0.86, box.y + h * 0.82);
  cairo_curve_to(cr, x + body * 0.82, box.y + h, x + body * 0.18, box.y + h, x + body * 0.14, box.y + h * 0.82);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_line_width(cr, std::max(1.0, h * 0.16));
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + body * 0.98, box.y + h * 0.38, h * 0.22, -M_PI / 2, M_PI / 2);
  cairo_stroke(cr);
}

void draw_time_frame(cairo_t* cr, double size, const Colour& colour) {
  const double rim = std::max(1.0, std::round(size / 22));
  set_colour(cr, kPillColour);
  rounded_rect(cr, 0, 0, size, size, size * 0.2);
  cairo_fill(cr);
  set_colour(cr, colour);
  cairo_set_line_width(cr, rim);
  rounded_rect(cr, rim / 2, rim / 2, size - rim, size - rim, size * 0.2 - rim / 2);
  cairo_stroke(cr);
}

// ---- the built-in state images, drawn once on first use ------------------

constexpr double kCentre = 32;
constexpr double kHandAngle = 42 * M_PI / 180;  // clockwise from twelve o'clock

void hand_and_hub(cairo_t* cr, double hand_length) {
  cairo_set_line_width(cr, 4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, kCentre, kCentre);
  cairo_line_to(cr, kCentre + hand_length * std::sin(kHandAngle),
                kCentre - hand_length * std::cos(kHandAngle));
  cairo_stroke(cr);
  circle(cr, kCentre, kCentre, 3.5);
  cairo_fill(cr);
}

// A ring between two radii, as a stroke along the middle circle.
void ring(cairo_t* cr, double inner, double outer) {
  cairo_set_line_width(cr, outer - inner);
  circle(cr, kCentre, kCentre, (inner + outer) / 2);
  cairo_stroke(cr);
}

void draw_clocked_out(cairo_t* cr) {
  // One group, so that hand, hub and ring overlap at the same opacity.
  cairo_push_group(cr);
  set_colour(cr, kTeal);
  ring(cr, 18.25, 25);
  hand_and_hub(cr, 18.25);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, 242 / 255.0);
}

void draw_clocked_in(cairo_t* cr) {
  set_colour(cr, kTeal);
  circle(cr, kCentre, kCentre, 27.25);
  cairo_fill(cr);
  set_colour(cr, kPillColour);
  ring(cr, 18.75, 24.75);
  hand_and_hub(cr, 18.75);
}

void draw_on_break(cairo_t* cr) {
  set_colour(cr, kTeal);
  ring(cr, 18.25, 25);
  cairo_rectangle(cr, 26, 21.75, 4.5, 20.5);
  cairo_rectangle(cr, 33.5, 21.75, 4.5, 20.5);
  cairo_fill(cr);
}

RgbaImage draw_state_image(void (*draw)(cairo_t*)) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kStateImageSize, kStateImageSize));
  Context cr(cairo_create(surface.get()));
  draw(cr.get());
  auto pixels = surface_pixels(surface.get(), kStateImageSize, kStateImageSize);
  // Only running out of memory fails here; an empty image is still a picture.
  if (!pixels) return RgbaImage{};
  return std::move(pixels.value());
}

}  // namespace

void draw_clocked_out_mark(cairo_t* cr) { draw_clocked_out(cr); }

std::uint32_t pill_width(double text_width) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  double rounded = std::ceil(text_width);
  std::uint64_t whole = 0;
  if (std::isnan(rounded) || rounded <= 0)
    whole = 0;
  else if (rounded >= static_cast<double>(kMax))
    whole = kMax;
  else
    whole = static_cast<std::uint64_t>(rounded);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(whole + kPillExtraWidth, kMax));
}

Result<std::vector<std::uint8_t>> copy_argb32_rows(const std::uint8_t* data, std::size_t stride,
                                                   std::uint32_t width, std::uint32_t height) {
  std::size_t row_bytes = std::size_t{width} * 4;
  if (!data) return fail("no pixels");
  if (stride < row_bytes) return fail("rows shorter than the image is wide");
  std::vector<std::uint8_t> rgba;
  rgba.reserve(row_bytes * height);
  // Converted a piece at a time through a small buffer and appended, so the
  // result is written once instead of being zeroed first.
  constexpr std::uint32_t kChunk = 256;
  std::uint8_t buffer[kChunk * 4];
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = data + y * stride;
    for (std::uint32_t start = 0; start < width; start += kChunk) {
      const std::uint32_t count = std::min(kChunk, width - start);
      const std::uint8_t* in = row + std::size_t{start} * 4;
      std::uint8_t* out = buffer;
      std::uint32_t x = 0;
      if constexpr (std::endian::native == std::endian::little) {
        // R, G, B, A in memory is the word A B G R: swap red and blue, two
        // pixels at a time (the image is copied once a second, every second).
        for (; x + 2 <= count; x += 2, in += 8, out += 8) {
          std::uint64_t two;
          std::memcpy(&two, in, 8);
          two = (two & 0xFF00FF00FF00FF00u) | ((two >> 16) & 0x000000FF000000FFu) |
                ((two & 0x000000FF000000FFu) << 16);
          std::memcpy(out, &two, 8);
        }
      }
      for (; x < count; ++x, in += 4, out += 4) {
        std::uint32_t word;
        std::memcpy(&word, in, 4);
        out[0] = static_cast<std::uint8_t>(word >> 16);
        out[1] = static_cast<std::uint8_t>(word >> 8);
        out[2] = static_cast<std::uint8_t>(word);
        out[3] = static_cast<std::uint8_t>(word >> 24);
      }
      rgba.insert(rgba.end(), buffer, buffer + std::size_t{count} * 4);
    }
  }
  return rgba;
}

namespace {

void unpremultiply_pixel(std::uint8_t* pixel) {
  unsigned alpha = pixel[3];
  if (alpha == 0 || alpha == 255) return;
  for (std::size_t c = 0; c < 3; ++c)
    pixel[c] = static_cast<std::uint8_t>(std::min(255u, (pixel[c] * 255u + alpha / 2) / alpha));
}

}  // namespace

void unpremultiply(std::vector<std::uint8_t>& rgba) {
  const std::size_t size = rgba.size() - rgba.size() % 4;
  std::size_t i = 0;
  // Most of a pill is opaque or clear: skip such pixels two at a time.
  constexpr std::uint64_t kAlphas = 0xFF000000FF000000u;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t two;
    std::memcpy(&two, &rgba[i], 8);
    if constexpr (std::endian::native == std::endian::little) {
      const std::uint64_t alphas = two & kAlphas;
      if (alphas == kAlphas || alphas == 0) continue;
    }
    unpremultiply_pixel(&rgba[i]);
    unpremultiply_pixel(&rgba[i + 4]);
  }
  for (; i < size; i += 4) unpremultiply_pixel(&rgba[i]);
}

Result<RgbaImage> draw_status_image(const std::string& title, bool on_break) {
  const Colour& text_colour = on_break ? kAmber : kTeal;

  // Measure on a scratch surface: the pill's width depends on the text. The
  // same layout draws the text below, so it is shaped once per frame (both
  // surfaces are ARGB32 images without a transformation: same font options).
  Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  Context measure(cairo_create(scratch.get()));
  auto layout = text_layout(measure.get(), title);
  if (!layout) return fail(layout.error());
  PangoRectangle logical;
  pango_layout_get_extents(layout.value().get(), nullptr, &logical);
  double text_width = static_cast<double>(logical.width) / PANGO_SCALE;
  double text_height = static_cast<double>(logical.height) / PANGO_SCALE;

  std::uint32_t width = pill_width(text_width);
  if (width > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
    return fail("status image too wide");
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), kPillHeight));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return fail(cairo_status_to_string(cairo_surface_status(surface.get())));
  Context cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    return fail(cairo_status_to_string(cairo_status(cr.get())));

  static PillBackground background;
  if (cairo_surface_t* pill = background.get(width)) {
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr.get(), pill, 0, 0);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
  } else {
    draw_pill_background(cr.get(), width);
  }

  set_colour(cr.get(), text_colour);
  pango_cairo_update_layout(cr.get(), layout.value().get());
  cairo_move_to(cr.get(), kTextLeft, (kPillHeight - text_height) * 0.5);
  pango_cairo_show_layout(cr.get(), layout.value().get());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    return fail(cairo_status_to_string(cairo_status(cr.get())));

  return surface_pixels(surface.get(), width, kPillHeight);
}

std::string PictureText::line() const {
  std::string text = on_break ? std::string(kCoffeeCupPrefix) : std::string();
  if (!hours.empty()) text += hours + " ";
  return text + minutes;
}

PictureText picture_text(const RunningTime& running) {
  PictureText text;
  text.on_break = running.on_break;
  if (!(running.on_break && running.hours == 0)) text.hours = std::to_string(running.hours) + "h";
  text.minutes = std::string(1, static_cast<char>('0' + running.minutes / 10)) +
                 static_cast<char>('0' + running.minutes % 10);
  return text;
}

Result<double> fitted_text_px(const std::string& text, double width, double height) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  Context cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return fail(cairo_status_to_string(cairo_status(cr.get())));
  return fitted_px(cr.get(), text, width, height);
}

Result<RgbaImage> draw_time_image(const PictureText& text, std::uint32_t size) {
  if (size == 0 || size > 4096) return fail("no square picture of that size");
  const Colour& colour = text.on_break ? kAmber : kTeal;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size), static_cast<int>(size)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return fail(cairo_status_to_string(cairo_surface_status(surface.get())));
  Context cr(cairo_create(surface.get()));
  const double s = size;
  draw_time_frame(cr.get(), s, colour);

  // Inside the rim: the upper line a third of the height, the minutes the rest.
  const double pad = std::max(1.0, std::round(s / 22)) + std::max(1.0, s * 0.07);
  const double inner = s - 2 * pad;
  const double gap = std::max(1.0, s * 0.06);
  const Box upper{pad, pad, inner, (inner - gap) * 0.36};
  const Box lower{pad, upper.y + upper.height + gap, inner, inner - upper.height - gap};
  set_colour(cr.get(), colour);
  if (text.on_break && text.hours.empty()) {
    draw_cup(cr.get(), upper);
  } else if (text.on_break) {
    // The cup with its handle, a gap, then the hours.
    const double cup_width = upper.height * 1.4;
    const double text_left = cup_width + upper.height * 0.3;
    draw_cup(cr.get(), Box{upper.x, upper.y, cup_width, upper.height});
    auto shown = show_fitted(cr.get(), text.hours,
                             Box{upper.x + text_left, upper.y, upper.width - text_left, upper.height});
    if (!shown) return fail(shown.error());
  } else {
    auto shown = show_fitted(cr.get(), text.hours, upper);
    if (!shown) return fail(shown.error());
  }
  auto shown = show_fitted(cr.get(), text.minutes, lower);
  if (!shown) return fail(shown.error());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return fail(cairo_status_to_string(cairo_status(cr.get())));
  return surface_pixels(surface.get(), size, size);
}

namespace {

// The square pictures of the last picture text: the running time changes
// them once a minute, while the item is redrawn each second. UI thread only.
class TimeImages {
 public:
  std::shared_ptr<const std::vector<RgbaImage>> get(const PictureText& text) {
    if (drawn_ && *drawn_ == text) return images_;
    std::vector<RgbaImage> images;
    for (std::uint32_t size : kTimeImageSizes) {
      auto image = draw_time_image(text, size);
      if (!image) return nullptr;
      images.push_back(std::move(image.value()));
    }
    images_ = std::make_shared<const std::vector<RgbaImage>>(std::move(images));
    drawn_ = text;
    return images_;
  }

 private:
  std::optional<PictureText> drawn_;
  std::shared_ptr<const std::vector<RgbaImage>> images_;
};

}  // namespace

const RgbaImage& state_image(ClockState state) { return *shared_state_image(state); }

std::shared_ptr<const RgbaImage> shared_state_image(ClockState state) {
  static const auto clocked_out = std::make_shared<const RgbaImage>(draw_state_image(draw_clocked_out));
  static const auto clocked_in = std::make_shared<const RgbaImage>(draw_state_image(draw_clocked_in));
  static const auto on_break = std::make_shared<const RgbaImage>(draw_state_image(draw_on_break));
  switch (state) {
    case ClockState::clocked_in:
      return clocked_in;
    case ClockState::on_break:
      return on_break;
    case ClockState::clocked_out:
    case ClockState::signed_out:
      break;
  }
  return clocked_out;
}

StatusPicture status_picture(const TrayShown& shown, ClockState state, PictureNeeds needs) {
  StatusPicture picture{{}, "", "", shared_state_image(state), nullptr, ""};
  if (needs.pill) picture.image = *picture.state_image;
  const std::optional<std::string> text = shown.picture_text();
  if (!text || text->empty()) return picture;
  if (needs.pill) {
    auto drawn = draw_status_image(*text, shown.break_colours());
    if (!drawn) return picture;
    picture.image = std::move(drawn.value());
  }
  picture.time_text = *text;
  picture.tooltip_text = shown.short_text().value_or("");
  static TimeImages time_images;
  if (!needs.time_images || !shown.running) return picture;
  const PictureText square = picture_text(*shown.running);
  if (auto images = time_images.get(square)) {
    picture.time_images = std::move(images);
    picture.drawn_text = square.line();
  }
  return picture;
}

void render_status_image(StatusItem& item, const TrayShown& shown) {
  StatusPicture picture = status_picture(shown, last_tray_state().read(),
                                         {item.shows_wide_picture(), item.shows_time_in_picture()});
  (void)item.set_picture(picture);
  (void)item.set_title("");
}

void StatusItemPicture::show(const TrayShown& shown) {
  const Drawn now{shown.picture_text(), shown.break_colours(), last_tray_state().read(), shown.time_in_icon};
  if (drawn_ && *drawn_ == now) return;
  // The time is drawn into pictures only for an item that shows it there:
  // the item learns where it shows before it is drawn.
  if (!drawn_ || drawn_->time_in_icon != now.time_in_icon) item_.set_time_in_icon(now.time_in_icon);
  drawn_ = now;
  render_status_image(item_, shown);
}

}  // namespace vantro

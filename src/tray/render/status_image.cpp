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

Result<Layout> text_layout(cairo_t* cr, const std::string& title) {
  Layout layout(pango_cairo_create_layout(cr));
  if (!layout) return fail("no text layout");
  auto font = text_font(pango_layout_get_context(layout.get()));
  if (!font) return fail(font.error());
  pango_layout_set_font_description(layout.get(), font.value().get());
  AttrList attributes(pango_attr_list_new());
  pango_attr_list_insert(attributes.get(), pango_attr_font_features_new("tnum=1"));
  pango_layout_set_attributes(layout.get(), attributes.get());
  pango_layout_set_text(layout.get(), title.data(), static_cast<int>(title.size()));
  return layout;
}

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

bool has_coffee_cup_prefix(std::string_view title) {
  return title.size() >= 4 && title.substr(0, 4) == std::string_view("\xE2\x98\x95\x20", 4);
}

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

Result<RgbaImage> draw_status_image(const std::string& title) {
  const Colour& text_colour = has_coffee_cup_prefix(title) ? kAmber : kTeal;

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

const RgbaImage& state_image(std::string_view state) {
  static const RgbaImage clocked_out = draw_state_image(draw_clocked_out);
  static const RgbaImage clocked_in = draw_state_image(draw_clocked_in);
  static const RgbaImage on_break = draw_state_image(draw_on_break);
  if (state == "clocked_in") return clocked_in;
  if (state == "on_break") return on_break;
  return clocked_out;
}

StatusPicture status_picture(const std::optional<std::string>& title, std::string_view state,
                             bool draw_pill) {
  const RgbaImage& fallback = state_image(state);
  if (title && !title->empty() && !draw_pill) return StatusPicture{fallback, *title, fallback};
  if (title && !title->empty()) {
    auto drawn = draw_status_image(*title);
    if (drawn) return StatusPicture{std::move(drawn.value()), *title, fallback};
  }
  return StatusPicture{fallback, "", fallback};
}

void render_status_image(AppHandle& app, const std::optional<std::string>& title) {
  if (!app.status_item) return;
  StatusPicture picture =
      status_picture(title, last_tray_state().read(), app.status_item->shows_wide_picture());
  (void)app.status_item->set_picture(picture);
  (void)app.status_item->set_title("");
}

}  // namespace vantro

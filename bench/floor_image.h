// The floor's tray image: a fixed 150 × 44 pill with H:MM:SS text, drawn
// with one surface and one text layout kept for the life of the process,
// handed out as straight-alpha A, R, G, B bytes (the StatusNotifierItem
// pixmap order). The least work a one-image-per-second tray clock can do.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vantro::bench {

// Reuses one Cairo surface, one Pango layout and one output buffer for each frame, so a call to
// draw() overwrites what the last one returned. The class owns the first two through raw pointers,
// which is why copying is deleted.
class FloorImage {
 public:
  static constexpr int kWidth = 150;
  static constexpr int kHeight = 44;

  FloorImage() : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight)) {
    // The context serves only to create the layout, which outlives it; draw() makes a fresh
    // context and updates the layout to match it.
    cairo_t* cr = cairo_create(surface_);
    layout_ = pango_cairo_create_layout(cr);
    cairo_destroy(cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Bold 25px");
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);
    // Four bytes a pixel: 150 * 44 * 4 = 26400, sized once so that draw() writes without
    // allocating here.
    argb_.resize(std::size_t{kWidth} * kHeight * 4);
  }
  ~FloorImage() {
    g_object_unref(layout_);
    cairo_surface_destroy(surface_);
  }
  FloorImage(const FloorImage&) = delete;
  FloorImage& operator=(const FloorImage&) = delete;

  const std::vector<std::uint8_t>& draw(const std::string& text) {
    cairo_t* cr = cairo_create(surface_);
    // The surface still holds the previous frame. Without this clear, the half-covered pixels on
    // the pill's rounded edge would grow more opaque with every draw.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_new_sub_path(cr);
    // Two half circles of radius 22 around x = 128 and x = 22; Cairo joins them along the bottom,
    // and closing the path adds the top edge.
    cairo_arc(cr, kWidth - 22, 22, 22, -M_PI / 2, M_PI / 2);
    cairo_arc(cr, 22, 22, 22, M_PI / 2, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 14 / 255.0, 58 / 255.0, 58 / 255.0);
    cairo_fill(cr);
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
    pango_cairo_update_layout(cr, layout_);
    cairo_set_source_rgb(cr, 95 / 255.0, 203 / 255.0, 179 / 255.0);
    cairo_move_to(cr, 54, 2);
    pango_cairo_show_layout(cr, layout_);
    cairo_destroy(cr);
    // Pending drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(surface_);

    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    std::uint8_t* out = argb_.data();
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x, out += 4) {
        std::uint32_t word;
        // Rows are found by the stride, which may exceed 600 bytes. Reading a whole native-endian
        // word makes the shifts below independent of byte order.
        std::memcpy(&word, data + y * stride + x * 4, 4);
        const unsigned a = word >> 24;
        unsigned c[3] = {(word >> 16) & 0xff, (word >> 8) & 0xff, word & 0xff};
        // Cairo stores colours multiplied by alpha, so they are divided back with rounding: alpha
        // 128 and stored 29 give (29 * 255 + 64) / 128 = 58. Alpha 0 is skipped to avoid dividing
        // by zero, and 255 needs no change.
        if (a != 0 && a != 255)
          for (unsigned& v : c) v = std::min(255u, (v * 255 + a / 2) / a);
        out[0] = static_cast<std::uint8_t>(a);
        out[1] = static_cast<std::uint8_t>(c[0]);
        out[2] = static_cast<std::uint8_t>(c[1]);
        out[3] = static_cast<std::uint8_t>(c[2]);
      }
    }
    return argb_;
  }

 private:
  cairo_surface_t* surface_;
  PangoLayout* layout_ = nullptr;
  std::vector<std::uint8_t> argb_;
};

}  // namespace vantro::bench

// Draws the application icon for the desktop's icon theme at build time: the
// tray's clocked-out clock mark (a teal ring, a hand at 42° clockwise from
// twelve o'clock and a hub), drawn by the tray's own renderer, on an ink
// rounded square. Writes the hicolor layout under the output folder:
//   hicolor/<size>x<size>/apps/<name>.png   for 32, 128 and 256
//   hicolor/128x128@2/apps/<name>.png      (256 pixels: 128 at double scale)
//   hicolor/scalable/apps/<name>.svg
//
//   vantro_icon_gen OUTPUT_DIR ICON_NAME
#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "base/c_ptr.h"
#include "tray/render/status_image.h"

namespace {

// The icon is laid out on the 64 × 64 grid of the tray's state images,
// centre (32, 32); each output scales it to its size.
constexpr double kCanvas = 64;

// The tile behind the mark: ink, the colour of the tray's pill.
constexpr double kInk[] = {14 / 255.0, 58 / 255.0, 58 / 255.0};
constexpr double kTileInset = 2;
constexpr double kTileRadius = 13;

using Surface = vantro::CPtr<cairo_surface_t, cairo_surface_destroy>;
using Context = vantro::CPtr<cairo_t, cairo_destroy>;

void rounded_square(cairo_t* cr, double inset, double radius) {
  const double low = inset + radius;
  const double high = kCanvas - inset - radius;
  cairo_new_sub_path(cr);
  cairo_arc(cr, high, low, radius, -M_PI / 2, 0);
  cairo_arc(cr, high, high, radius, 0, M_PI / 2);
  cairo_arc(cr, low, high, radius, M_PI / 2, M_PI);
  cairo_arc(cr, low, low, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void draw_icon(cairo_t* cr, double size) {
  cairo_scale(cr, size / kCanvas, size / kCanvas);
  cairo_set_source_rgb(cr, kInk[0], kInk[1], kInk[2]);
  rounded_square(cr, kTileInset, kTileRadius);
  cairo_fill(cr);
  vantro::draw_clocked_out_mark(cr);
}

bool check(cairo_status_t status, const std::string& what) {
  if (status == CAIRO_STATUS_SUCCESS) return true;
  std::fprintf(stderr, "vantro_icon_gen: %s: %s\n", what.c_str(), cairo_status_to_string(status));
  return false;
}

bool write_png(const std::filesystem::path& path, int pixels) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels));
  Context cr(cairo_create(surface.get()));
  draw_icon(cr.get(), pixels);
  if (!check(cairo_status(cr.get()), path.string())) return false;
  return check(cairo_surface_write_to_png(surface.get(), path.c_str()), path.string());
}

bool write_svg(const std::filesystem::path& path) {
  Surface surface(cairo_svg_surface_create(path.c_str(), kCanvas, kCanvas));
  cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
  {
    Context cr(cairo_create(surface.get()));
    draw_icon(cr.get(), kCanvas);
    if (!check(cairo_status(cr.get()), path.string())) return false;
  }
  cairo_surface_finish(surface.get());
  return check(cairo_surface_status(surface.get()), path.string());
}

bool make_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error) return true;
  std::fprintf(stderr, "vantro_icon_gen: %s: %s\n", folder.c_str(), error.message().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vantro_icon_gen OUTPUT_DIR ICON_NAME\n");
    return 2;
  }
  const std::filesystem::path theme = std::filesystem::path(argv[1]) / "hicolor";
  const std::string name = argv[2];

  struct Png {
    const char* folder;
    int pixels;
  };
  constexpr Png kPngs[] = {{"32x32", 32}, {"128x128", 128}, {"128x128@2", 256}, {"256x256", 256}};

  for (const Png& png : kPngs) {
    const auto folder = theme / png.folder / "apps";
    if (!make_folder(folder) || !write_png(folder / (name + ".png"), png.pixels)) return 1;
  }
  const auto scalable = theme / "scalable" / "apps";
  if (!make_folder(scalable) || !write_svg(scalable / (name + ".svg"))) return 1;
  return 0;
}

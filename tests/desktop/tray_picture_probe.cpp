// What a tray host received, checked against the renderer, for the desktop
// checks:
//   tray_picture_probe check            the item's IconPixmap is the renderer's picture
//                                       for the time its tooltip shows (the clocked-out
//                                       image when it shows none) or, where the item
//                                       carries the time as its label, the state image
//                                       beside that label; exit 0 when it is
//   tray_picture_probe draw TEXT FOLDER  the renderer's square pictures for TEXT
//                                       ("1:02:03", "☕ 0:07:30") as FOLDER/time-SIZE.png
// It finds the one StatusNotifierItem on the session bus.
#include <cairo.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/c_ptr.h"
#include "tray/render/status_image.h"

namespace vantro {
namespace {

using Variant = CPtr<GVariant, g_variant_unref>;
using Connection = CPtr<GDBusConnection, g_object_unref>;

// Waits up to 5000 ms for the reply. Errors are not collected, so a failed or timed-out call shows
// up only as an empty Variant, which callers must test before use.
Variant call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
             GVariant* args) {
  return Variant(g_dbus_connection_call_sync(bus, name, path, interface, method, args, nullptr,
                                             G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
}

std::string item_name(GDBusConnection* bus) {
  Variant names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                       nullptr);
  if (!names) return {};
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  std::string found;
  g_variant_get(names.get(), "(as)", &iter);
  // "&s" lends a string that belongs to the reply, so the match is copied into found before names
  // is released. The 27 is the length of the prefix, final dash included. With several matching
  // names the last one listed wins, and with none the result is empty.
  while (g_variant_iter_next(iter, "&s", &name))
    if (std::strncmp(name, "org.kde.StatusNotifierItem-", 27) == 0) found = name;
  g_variant_iter_free(iter);
  return found;
}

// Get wraps its value in a variant, so "(v)" takes off that layer and callers read the property's
// own type directly. The unwrapped value holds its own reference and outlives reply.
Variant property(GDBusConnection* bus, const std::string& item, const char* name) {
  Variant reply = call(bus, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!reply) return Variant();
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  return Variant(boxed);
}

std::vector<RgbaImage> decode(GVariant* pixmaps) {
  std::vector<RgbaImage> images;
  for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
    Variant pixmap(g_variant_get_child_value(pixmaps, i));
    gint32 width = 0, height = 0;
    GVariant* raw = nullptr;
    g_variant_get(pixmap.get(), "(ii@ay)", &width, &height, &raw);
    // "@ay" hands over a new reference, which this wrapper releases. The array pointer taken below
    // points into it, so bytes has to live until the pixels are copied.
    Variant bytes(raw);
    gsize size = 0;
    auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes.get(), &size, 1));
    RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    // The bound p + 3 < size drops an incomplete last pixel: 10 bytes give pixels at 0 and 4 only.
    // Bytes 255, 10, 20, 30 become 10, 20, 30, 255.
    for (gsize p = 0; p + 3 < size; p += 4)  // A, R, G, B -> R, G, B, A
      image.pixels.insert(image.pixels.end(), {data[p + 1], data[p + 2], data[p + 3], data[p]});
    images.push_back(std::move(image));
  }
  return images;
}

// Returns 2 when the bus, the item or its properties cannot be reached, 1 when the picture differs
// and 0 when it matches, so a caller can tell a failed check from one that could not be made.
int check() {
  Connection bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return std::fprintf(stderr, "no session bus\n"), 2;
  const std::string item = item_name(bus.get());
  if (item.empty()) return std::fprintf(stderr, "no status item on the bus\n"), 2;
  Variant tooltip = property(bus.get(), item, "ToolTip");
  Variant pixmaps = property(bus.get(), item, "IconPixmap");
  if (!tooltip || !pixmaps) return std::fprintf(stderr, "the item's properties cannot be read\n"), 2;
  const gchar* shown = nullptr;
  // The null pointers skip the first three members, leaving shown on the last string. It is
  // borrowed from tooltip, which must stay alive as long as shown is used.
  g_variant_get(tooltip.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, nullptr, &shown);
  // The tooltip shows the running time without its seconds; the picture shows no seconds either.
  const std::string time_text = std::string(shown) + ":00";
  std::vector<RgbaImage> expected;
  std::string what;
  TrayShown running;
  // A tooltip of "1:02" is read as "1:02:00". When read yields no time, the clocked-out image is
  // expected instead.
  running.running = RunningTime::read(time_text);
  if (running.running) {
    expected = *status_picture(running, ClockState::clocked_in, {.pill = false}).time_images;
    what = "the time " + std::string(shown);
  } else {
    expected = {state_image(ClockState::clocked_out)};
    what = "the clocked-out image";
  }
  const std::vector<RgbaImage> received = decode(pixmaps.get());
  Variant label = property(bus.get(), item, "XAyatanaLabel");
  // The label is optional: if the property cannot be read it counts as empty, and the check goes
  // on to compare the pixmaps with expected.
  const std::string label_text = label ? g_variant_get_string(label.get(), nullptr) : "";
  if (!label_text.empty()) {
    // The host draws the label: the time beside the state image, not in it.
    const bool state_picture = received == std::vector<RgbaImage>{state_image(ClockState::clocked_in)} ||
                               received == std::vector<RgbaImage>{state_image(ClockState::on_break)};
    // rfind with position 0 is a prefix test, so a label "1:02:03" agrees with a tooltip "1:02".
    // The item must also have sent exactly one pixmap, either the clocked-in or the on-break
    // image.
    if (state_picture && label_text.rfind(shown, 0) == 0) {
      std::printf("the label %s beside the state image: the time %s\n", label_text.c_str(), shown);
      return 0;
    }
    std::fprintf(stderr, "the label %s with %zu pixmaps (not the state image) for the tooltip's %s\n",
                 label_text.c_str(), received.size(), shown);
    return 1;
  }
  // Comparing the vectors requires the same number of images in the same order, not just one
  // matching size.
  if (received == expected) {
    std::printf("the item's %zu pixmaps are the renderer's for %s\n", received.size(), what.c_str());
    return 0;
  }
  std::fprintf(stderr, "the item's %zu pixmaps are not the renderer's %zu for %s\n", received.size(),
               expected.size(), what.c_str());
  return 1;
}

// Straight RGBA to Cairo's premultiplied native-endian ARGB32.
bool write_png(const RgbaImage& image, const std::string& path) {
  CPtr<cairo_surface_t, cairo_surface_destroy> surface(cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(image.width), static_cast<int>(image.height)));
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
      // Scales a colour by its alpha, with 127 added for rounding: 200 at alpha 128 gives (25600 +
      // 127) / 255 = 100. At alpha 255 the colour is unchanged.
      const auto pre = [&](std::uint8_t c) { return static_cast<std::uint32_t>((c * p[3] + 127) / 255); };
      const std::uint32_t word = (std::uint32_t{p[3]} << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
      // Source rows are packed, but Cairo's rows are stride bytes apart, which may be more than
      // width * 4. Copying the whole word keeps the machine's own byte order, as ARGB32 requires.
      std::memcpy(data + std::size_t(y) * stride + x * 4, &word, 4);
    }
  // Cairo must be told that the pixels were changed directly, behind its drawing calls, before it
  // uses the surface again.
  cairo_surface_mark_dirty(surface.get());
  return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// Text that gives no time images returns 2 before anything is written. The first failed write
// returns 1 and leaves the earlier pictures in place. Files are named by image width, and the
// folder must already exist because Cairo does not create it.
int draw(const std::string& text, const std::string& folder) {
  TrayShown shown;
  shown.running = RunningTime::read(text);
  StatusPicture picture = status_picture(shown, ClockState::clocked_in, {.pill = false});
  if (!picture.time_images) return std::fprintf(stderr, "not a running time: %s\n", text.c_str()), 2;
  for (const RgbaImage& image : *picture.time_images)
    if (!write_png(image, folder + "/time-" + std::to_string(image.width) + ".png")) return 1;
  return 0;
}

}  // namespace
}  // namespace vantro

// The argument count is tested before argv is read, and anything but the two exact forms prints
// the usage and returns 2.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "check") == 0) return vantro::check();
  if (argc == 4 && std::strcmp(argv[1], "draw") == 0) return vantro::draw(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s check | draw TEXT FOLDER\n", argv[0]);
  return 2;
}

#include "platform/linux/panel_window/display_probe.h"

#include <X11/Xlib.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace vantro {

namespace {

void on_global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<bool*>(data) = true;
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

}  // namespace

DisplayOffer probe_display() {
  DisplayOffer offer;
  // Without a runtime directory only an absolute socket path can name a
  // compositor; libwayland would complain on standard error otherwise.
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  const bool reachable = (runtime_dir && *runtime_dir) || (socket && socket[0] == '/');
  if (wl_display* display = reachable ? wl_display_connect(nullptr) : nullptr) {
    offer.wayland = true;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &offer.layer_shell);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
  }
  const char* x_display = std::getenv("DISPLAY");
  const bool x_named = x_display && *x_display;
  // Only a Wayland session without layer-shell needs to know that X answers.
  if (!offer.wayland || offer.layer_shell) {
    offer.x11 = x_named;
    return offer;
  }
  if (x_named) {
    if (Display* display = XOpenDisplay(nullptr)) {
      offer.x11 = true;
      XCloseDisplay(display);
    }
  }
  return offer;
}

}  // namespace vantro

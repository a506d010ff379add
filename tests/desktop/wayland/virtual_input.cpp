// Test helper: a virtual keyboard and pointer of the Wayland compositor,
// through which typing and clicks reach surfaces as from real devices. They
// stay plugged in while it runs (a keyboard that goes away takes the focus
// with it). Reads commands from standard input, one a line, and answers
// each with "ok" or "failed" on standard output:
//   text worker@example.com
//   key Escape
//   click 1265 13        (left click at a point of the 1280x800 output)
//   right-click 1265 13  (the same with the right button)
//   move 150 700         (the pointer to a point, no click)
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

// Filled by on_global during the first roundtrip in main. A field that is still null afterwards
// means the compositor did not announce that interface.
struct Globals {
  wl_seat* seat = nullptr;
  zwp_virtual_keyboard_manager_v1* manager = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  // The first seat announced is kept and later ones are passed over, so the keyboard and the
  // pointer end up on the same seat.
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    globals->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
// The listener struct has a slot for each registry event, and libwayland needs a function in it
// even though removals change nothing here.
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kListener = {on_global, on_global_remove};

/** The key and shift level producing `keysym` in the keymap; false when none does. */
bool find_key(xkb_keymap* keymap, xkb_keysym_t keysym, xkb_keycode_t& key, bool& shift) {
  // Only layout 0 is searched, by rising keycode, with the plain level tried before the shifted
  // one. In the US keymap, "a" and "A" both give keycode 38, the first with shift false and the
  // second with shift true.
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
    for (xkb_level_index_t level = 0; level < 2; ++level) {
      const xkb_keysym_t* syms = nullptr;
      int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &syms);
      // A level that yields several symbols is passed over, because pressing it would type more
      // than the one asked for.
      if (count == 1 && syms[0] == keysym) {
        key = code;
        shift = level == 1;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "virtual_input: no Wayland display\n");
    return 1;
  }
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, &globals);
  // Blocks until the compositor has answered, and on_global runs meanwhile. Without it the three
  // pointers tested next would still be null.
  wl_display_roundtrip(display);
  if (!globals.seat || !globals.manager || !globals.pointers) {
    std::fprintf(stderr, "virtual_input: the compositor offers no virtual keyboard or pointer\n");
    return 1;
  }

  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_rule_names names{};
  names.layout = "us";
  // The same keymap serves find_key and is sent to the compositor, so a keycode found here means
  // the same symbol there.
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  // The terminating NUL is counted, so the written file and the size sent with it both include it.
  const size_t size = std::strlen(text) + 1;
  // The protocol takes the keymap as a file descriptor, and a memfd provides one without a file on
  // disk.
  int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size)) return 1;

  zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.manager, globals.seat);
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
  zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, globals.seat);
  wl_display_roundtrip(display);
  // The lookup gives a bit index while the protocol wants a mask: index 0 becomes mask 1.
  const xkb_mod_mask_t shift_mask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);

  // A counter in place of a clock, shared by keyboard and pointer events so that each one carries
  // a later stamp than the one before.
  uint32_t time = 0;
  // Types one symbol as a full press and release, and returns false without sending anything when
  // the keymap has no key for it.
  const auto press = [&](xkb_keysym_t keysym) {
    xkb_keycode_t code = 0;
    bool shift = false;
    if (!find_key(keymap, keysym, code, shift)) return false;
    // A virtual keyboard reports its modifier state itself, so Shift has to be set before the key
    // event for the shifted symbol to come out.
    zwp_virtual_keyboard_v1_modifiers(keyboard, shift ? shift_mask : 0, 0, 0, 0);
    // XKB keycodes lie 8 above the evdev codes the protocol carries: 38 for "a" is sent as 30.
    zwp_virtual_keyboard_v1_key(keyboard, time++, code - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(keyboard, time++, code - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
    // Clears Shift again so that it does not leak into the next key or click.
    zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    wl_display_roundtrip(display);
    return true;
  };
  // Printed once the devices exist, so a driver that waits for this line does not send commands
  // too early.
  std::printf("ready\n");
  std::fflush(stdout);
  char line[4096];
  while (std::fgets(line, sizeof line, stdin)) {
    std::string command(line);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
    bool ok = true;
    if (command.rfind("text ", 0) == 0) {
      // press stands before && so that the remaining characters are still typed after one fails; a
      // single failure still makes the whole answer "failed".
      for (unsigned char ch : command.substr(5)) ok = press(xkb_utf32_to_keysym(ch)) && ok;
    } else if (command.rfind("key ", 0) == 0) {
      xkb_keysym_t keysym = xkb_keysym_from_name(command.substr(4).c_str(), XKB_KEYSYM_NO_FLAGS);
      ok = keysym != XKB_KEY_NoSymbol && press(keysym);
    } else if (unsigned x = 0, y = 0; std::sscanf(command.c_str(), "move %u %u", &x, &y) == 2) {
      // The last two numbers are the extents x and y are measured against, so 640 400 is the
      // middle of the output whatever its real size.
      zwlr_virtual_pointer_v1_motion_absolute(pointer, time++, x, y, 1280, 800);
      zwlr_virtual_pointer_v1_frame(pointer);
      wl_display_roundtrip(display);
    } else if (unsigned x = 0, y = 0, right = 0;
               std::sscanf(command.c_str(), "click %u %u", &x, &y) == 2 ||
               (right = std::sscanf(command.c_str(), "right-click %u %u", &x, &y) == 2)) {
      // right is 1 only when the second pattern matched; a left click ends the condition early and
      // leaves it 0.
      const uint32_t button = right ? 0x111 : 0x110;  // BTN_RIGHT, BTN_LEFT
      zwlr_virtual_pointer_v1_motion_absolute(pointer, time++, x, y, 1280, 800);
      // A frame closes a group of pointer events. Closing the motion first puts the pointer on the
      // target before the button goes down.
      zwlr_virtual_pointer_v1_frame(pointer);
      zwlr_virtual_pointer_v1_button(pointer, time++, button, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(pointer);
      zwlr_virtual_pointer_v1_button(pointer, time++, button, WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
      wl_display_roundtrip(display);
    } else {
      ok = false;
    }
    std::printf(ok ? "ok\n" : "failed\n");
    // Output to a pipe is buffered in blocks, so without the flush a driver waiting for its answer
    // would hang.
    std::fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  zwp_virtual_keyboard_v1_destroy(keyboard);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  free(text);
  close(fd);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  return 0;
}

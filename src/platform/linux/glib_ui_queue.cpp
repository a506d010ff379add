/*
 * Moves the closure to the heap so that it outlives post() when GLib runs it later; the destroy
 * notify frees it afterwards.
 */
#include "platform/linux/glib_ui_queue.h"

#include <glib.h>

namespace vantro {

void GlibUiQueue::post(std::function<void()> work) {
  auto* closure = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      closure, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace vantro

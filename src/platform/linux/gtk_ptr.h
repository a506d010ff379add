// Owners for GTK widgets the program holds itself (a toplevel window, a menu
// kept out of any container): when the owner goes away the widget is
// destroyed (off screen, out of its parent, its signals gone) and the owner's
// reference dropped.
#pragma once

#include <gtk/gtk.h>

#include "base/c_ptr.h"

namespace vantro {

template <class T>
void destroy_widget(T* widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  g_object_unref(widget);
}

template <class T>
using WidgetPtr = CPtr<T, destroy_widget<T>>;

/**
 * Owns a new widget: takes its floating reference, or for a toplevel window
 * (which GTK's window list already holds) a reference of its own.
 */
template <class T>
WidgetPtr<T> own_widget(T* widget) {
  return WidgetPtr<T>(static_cast<T*>(g_object_ref_sink(widget)));
}

}  // namespace vantro

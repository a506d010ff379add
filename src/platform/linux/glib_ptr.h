// Owners for GLib's kinds of object, on CPtr: a GObject (one unref), a
// string GLib allocated (g_free) and a GError.
#pragma once

#include <glib-object.h>

#include "base/c_ptr.h"

namespace vantro {

template <class T>
using GPtr = CPtr<T, g_object_unref>;

/** Takes ownership of a new (full-reference) object. */
template <class T>
GPtr<T> adopt(T* object) {
  return GPtr<T>(object);
}

using GCharPtr = CPtr<char, g_free>;
using GErrorPtr = CPtr<GError, g_error_free>;

}  // namespace vantro

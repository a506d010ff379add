// Owners for GLib's kinds of object, on CPtr: a GObject (one unref), a
// string GLib allocated (g_free), a GError and GLib's reference-counted
// structures.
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

/** Adds a reference to an object held elsewhere and owns that one. */
template <class T>
GPtr<T> retain(T* object) {
  return GPtr<T>(static_cast<T*>(g_object_ref(object)));
}

using GCharPtr = CPtr<char, g_free>;
using GErrorPtr = CPtr<GError, g_error_free>;
using GBytesPtr = CPtr<GBytes, g_bytes_unref>;
using GVariantPtr = CPtr<GVariant, g_variant_unref>;
using GSourcePtr = CPtr<GSource, g_source_unref>;

inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }
/** A list that holds a reference to each of its objects. */
using GObjectListPtr = CPtr<GList, free_object_list>;

}  // namespace vantro

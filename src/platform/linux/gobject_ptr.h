// Owning pointers for GLib-family objects: one unref in the destructor,
// never a manual unref path.
#pragma once

#include <glib-object.h>

#include <memory>

namespace vantro {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

/** Takes ownership of a new (full-reference) object. */
template <class T>
GPtr<T> adopt(T* object) {
  return GPtr<T>(object);
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GString_ = std::unique_ptr<char, GFree>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace vantro

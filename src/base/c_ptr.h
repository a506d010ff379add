// Owning pointers for objects of C libraries (Cairo, Pango, GLib, libcurl,
// libsecret): the library's own release function runs once, when the owner
// goes away, and never for a null pointer.
//   using Surface = CPtr<cairo_surface_t, cairo_surface_destroy>;
#pragma once

#include <memory>

namespace vantro {

template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* object) const {
    Release(object);
  }
};

template <class T, auto Release>
using CPtr = std::unique_ptr<T, Releaser<Release>>;

}  // namespace vantro

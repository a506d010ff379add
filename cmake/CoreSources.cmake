# The shell's core: plain C++, no GTK/WebKit/D-Bus/libsecret. One folder per
# feature (its decisions and the interfaces a platform fills in); the
# platform layers live under src/platform/<name>/<feature>. The app's build
# and the fuzz build (fuzz/) both compile this list. Sets CORE_SOURCES.
set(_core_root ${CMAKE_CURRENT_LIST_DIR}/..)
set(CORE_FEATURES base common desktop http vault push panel_window tray bridge shell)
set(CORE_GLOBS)
foreach(feature IN LISTS CORE_FEATURES)
  list(APPEND CORE_GLOBS ${_core_root}/src/${feature}/*.cpp)
endforeach()
file(GLOB CORE_SOURCES CONFIGURE_DEPENDS ${CORE_GLOBS})

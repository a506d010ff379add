# Installing the application as a Linux desktop app, and the Debian package.
#
#   cmake --install <build>        the executable, the desktop entry, the icons
#                                  in the hicolor theme and the AppStream metadata
#   cpack -G DEB (in <build>)      vantro-desktop_<version>_<arch>.deb
#
# scripts/package builds the production configuration and the package. The
# identity (name, identifier, description, package name, version) is the
# application's own, from config/identity.json, so the two never disagree.
include(GNUInstallDirs)

# ---- identity (config/identity.json, read by cmake/BuildFacts.cmake) ---------
set(VANTRO_IDENTIFIER "${VANTRO_APP_ID}")
set(VANTRO_EXECUTABLE vantro)
set(VANTRO_RELEASE_DATE "2026-12-15")
set(VANTRO_RELEASE_DATE_RFC2822 "Tue, 15 Dec 2026 12:00:00 +0000")

# Everything the desktop app needs is in this component; nothing else (the
# substitute service, test programs) is installed or packaged.
set(VANTRO_INSTALL_COMPONENT desktop)

# ---- icons, drawn at build time ---------------------------------------------
add_executable(vantro_icon_gen packaging/icon_gen.cpp)
# The mark comes from the tray's renderer, so icon and tray item never drift apart.
target_link_libraries(vantro_icon_gen PRIVATE vantro_render PkgConfig::DRAW)

set(_icon_dir ${CMAKE_BINARY_DIR}/icons)
set(_icon_files)
foreach(_size 32x32 128x128 128x128@2 256x256)
  list(APPEND _icon_files ${_icon_dir}/hicolor/${_size}/apps/${VANTRO_IDENTIFIER}.png)
endforeach()
list(APPEND _icon_files ${_icon_dir}/hicolor/scalable/apps/${VANTRO_IDENTIFIER}.svg)
add_custom_command(
  OUTPUT ${_icon_files}
  COMMAND vantro_icon_gen ${_icon_dir} ${VANTRO_IDENTIFIER}
  DEPENDS vantro_icon_gen
  COMMENT "Drawing the application icons"
  VERBATIM)
add_custom_target(vantro_icons ALL DEPENDS ${_icon_files})

# ---- desktop entry and AppStream metadata -----------------------------------
set(_desktop_file ${CMAKE_BINARY_DIR}/packaging/${VANTRO_IDENTIFIER}.desktop)
set(_metainfo_file ${CMAKE_BINARY_DIR}/packaging/${VANTRO_IDENTIFIER}.metainfo.xml)
configure_file(packaging/com.vantro.desktop.desktop.in ${_desktop_file} @ONLY)
configure_file(packaging/com.vantro.desktop.metainfo.xml.in ${_metainfo_file} @ONLY)

# ---- copyright, changelog and manual page -----------------------------------
string(TOUPPER "${VANTRO_EXECUTABLE}" VANTRO_EXECUTABLE_UPPER)
set(_copyright_file ${CMAKE_BINARY_DIR}/packaging/copyright)
configure_file(packaging/copyright.in ${_copyright_file} @ONLY)
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
configure_file(packaging/vantro.1.in ${CMAKE_BINARY_DIR}/packaging/${VANTRO_EXECUTABLE}.1 @ONLY)
# Compressed without a name or time stamp, so the same sources give the same bytes.
set(_changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
set(_manual_gz ${CMAKE_BINARY_DIR}/packaging/${VANTRO_EXECUTABLE}.1.gz)
foreach(_pair "changelog|${_changelog_gz}" "${VANTRO_EXECUTABLE}.1|${_manual_gz}")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _plain)
  list(GET _pair 1 _compressed)
  add_custom_command(
    OUTPUT ${_compressed}
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/packaging/${_plain}
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/${_plain}
    VERBATIM)
endforeach()
add_custom_target(vantro_package_docs ALL DEPENDS ${_changelog_gz} ${_manual_gz})

# ---- install rules ----------------------------------------------------------
if(NOT VANTRO_PROFILE STREQUAL "production" OR VANTRO_AUTOMATION)
  install(CODE "message(WARNING \"Installing a ${VANTRO_PROFILE} build\$<\$<BOOL:${VANTRO_AUTOMATION}>: with \
WebDriver automation>: the shipped app is the production build (scripts/package).\")"
          COMPONENT ${VANTRO_INSTALL_COMPONENT})
endif()
install(TARGETS vantro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${VANTRO_INSTALL_COMPONENT})
install(FILES ${_desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT ${VANTRO_INSTALL_COMPONENT})
install(FILES ${_metainfo_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT ${VANTRO_INSTALL_COMPONENT})
install(DIRECTORY ${_icon_dir}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
        COMPONENT ${VANTRO_INSTALL_COMPONENT})
install(FILES ${_copyright_file} ${_changelog_gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VANTRO_PACKAGE_NAME}
        COMPONENT ${VANTRO_INSTALL_COMPONENT})
install(FILES ${_manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${VANTRO_INSTALL_COMPONENT})

# The production build is the shipped one: building it builds the app and
# its icons only; the tests and the substitute service stay buildable by name.
if(VANTRO_PROFILE STREQUAL "production")
  set_property(DIRECTORY tests PROPERTY EXCLUDE_FROM_ALL ON)
  if(EXISTS ${CMAKE_SOURCE_DIR}/devserver/CMakeLists.txt)
    set_property(DIRECTORY devserver PROPERTY EXCLUDE_FROM_ALL ON)
  endif()
endif()

# ---- the Debian package -----------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${VANTRO_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${VANTRO_PRODUCT_NAME}")
set(CPACK_PACKAGE_CONTACT "${VANTRO_PRODUCT_NAME} Desktop maintainers <desktop@${VANTRO_SERVICE_DOMAIN}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VANTRO_DESCRIPTION}")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Sign in to your company's workspace, see whether you are clocked out,"
  "working or on a break, watch the running time on the tray item, and clock"
  "in, take breaks and clock out from a small panel. The sign-in is kept in"
  "the desktop's keyring (Secret Service).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# One package holding the desktop component only.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${VANTRO_INSTALL_COMPONENT})
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <name>_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_NAME "${VANTRO_PACKAGE_NAME}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${VANTRO_SERVICE_DOMAIN}/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the executable links come from dpkg-shlibdeps; WebKit's web
# and network processes come with the package of its library, which that
# list holds. Beyond them, the keyring and the tray item talk over the
# session bus.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "default-dbus-session-bus | dbus-session-bus")
# The signed-in session is stored through the Secret Service; GNOME's keyring
# provides it, other desktops may bring their own.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
# GNOME shows tray items only with this extension.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")

include(CPack)

# ---- tests of the installed tree and the package (test builds only) -------
if(VANTRO_PROFILE STREQUAL "development")
  add_subdirectory(tests/packaging)
endif()

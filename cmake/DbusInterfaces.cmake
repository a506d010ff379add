# D-Bus interfaces: typed skeletons and proxies from the XML. The interface
# files are the one description of what goes over the bus; gdbus-codegen
# writes C for each into the build tree (included as "dbus/<name>.h"), for
# the Linux layer, the adapter tests and the benchmark. Defines vantro_dbus.
enable_language(C)
find_program(GDBUS_CODEGEN gdbus-codegen REQUIRED)
set(DBUS_INTERFACE_DIR ${CMAKE_SOURCE_DIR}/src/platform/linux/tray/interfaces)
set(DBUS_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated/dbus)
set(DBUS_GENERATED_SOURCES)
# interface, the prefix its C names leave out, the generated files' name
foreach(entry IN ITEMS "org.kde.StatusNotifierItem|org.kde.|sni_item"
                       "org.kde.StatusNotifierWatcher|org.kde.|sni_watcher"
                       "com.canonical.dbusmenu|com.canonical.|dbusmenu"
                       "com.vantro.Status|com.vantro.|status_report"
                       "com.vantro.Commands|com.vantro.|desktop_commands")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 interface)
  list(GET entry 1 prefix)
  list(GET entry 2 name)
  add_custom_command(
    OUTPUT ${DBUS_GENERATED_DIR}/${name}.c ${DBUS_GENERATED_DIR}/${name}.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DBUS_GENERATED_DIR}
    COMMAND ${GDBUS_CODEGEN} --interface-prefix ${prefix} --c-namespace Vantro --pragma-once
            --output-directory ${DBUS_GENERATED_DIR} --generate-c-code ${name}
            ${DBUS_INTERFACE_DIR}/${interface}.xml
    DEPENDS ${DBUS_INTERFACE_DIR}/${interface}.xml
    COMMENT "Generating the ${interface} D-Bus code"
    VERBATIM)
  list(APPEND DBUS_GENERATED_SOURCES ${DBUS_GENERATED_DIR}/${name}.c ${DBUS_GENERATED_DIR}/${name}.h)
endforeach()
add_library(vantro_dbus STATIC ${DBUS_GENERATED_SOURCES})
target_include_directories(vantro_dbus PUBLIC ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(vantro_dbus PUBLIC PkgConfig::GIO)


# The bridge registry's C++ (src/bridge/bridge.json, written out by
# src/bridge/generate.mjs): names, payloads, argument decoders, the handlers'
# declarations and the access policy. Sets BRIDGE_REGISTRY_INCLUDE_DIR (for
# #include "bridge/registry_*.h") and BRIDGE_REGISTRY_SOURCES (to compile into
# the core).
find_program(NODE_EXECUTABLE node REQUIRED)
set(_registry_root ${CMAKE_CURRENT_LIST_DIR}/..)
set(BRIDGE_REGISTRY_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
set(BRIDGE_REGISTRY_SOURCES
    ${BRIDGE_REGISTRY_INCLUDE_DIR}/bridge/registry_names.h
    ${BRIDGE_REGISTRY_INCLUDE_DIR}/bridge/registry_commands.h
    ${BRIDGE_REGISTRY_INCLUDE_DIR}/bridge/registry.cpp)
add_custom_command(
  OUTPUT ${BRIDGE_REGISTRY_SOURCES}
  COMMAND ${NODE_EXECUTABLE} ${_registry_root}/src/bridge/generate.mjs --cpp ${BRIDGE_REGISTRY_INCLUDE_DIR}
  DEPENDS ${_registry_root}/src/bridge/generate.mjs ${_registry_root}/src/bridge/bridge.json
  COMMENT "Generating the bridge's C++ from its registry"
  VERBATIM)

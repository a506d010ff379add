# The bridge registry's C++ (src/bridge/bridge.json, written out by
# src/bridge/generate.mjs): names, shared types and payloads
# (registry/names.h), argument decoders, the handlers' declarations, the
# facilities' interfaces and the access policy (bridge/registry_*.h). Sets
# BRIDGE_REGISTRY_INCLUDE_DIR (the folder those includes resolve in) and
# BRIDGE_REGISTRY_SOURCES (to compile into the core).
find_program(NODE_EXECUTABLE node REQUIRED)
set(_registry_root ${CMAKE_CURRENT_LIST_DIR}/..)
set(BRIDGE_REGISTRY_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
set(BRIDGE_REGISTRY_SOURCES
    ${BRIDGE_REGISTRY_INCLUDE_DIR}/registry/names.h
    ${BRIDGE_REGISTRY_INCLUDE_DIR}/bridge/registry_commands.h
    ${BRIDGE_REGISTRY_INCLUDE_DIR}/bridge/registry_facilities.h
    ${BRIDGE_REGISTRY_INCLUDE_DIR}/bridge/registry.cpp)
add_custom_command(
  OUTPUT ${BRIDGE_REGISTRY_SOURCES}
  COMMAND ${NODE_EXECUTABLE} ${_registry_root}/src/bridge/generate.mjs --cpp ${BRIDGE_REGISTRY_INCLUDE_DIR}
  DEPENDS ${_registry_root}/src/bridge/generate.mjs ${_registry_root}/src/bridge/bridge.json
  COMMENT "Generating the bridge's C++ from its registry"
  VERBATIM)

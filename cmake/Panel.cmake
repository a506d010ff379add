# The panel: type-checked and bundled from panel/ (TypeScript) into one
# module and a minified style sheet, then embedded in the executable with
# the page. Sets EMBEDDED_CPP.
#
# The bridge's TypeScript (the registry's commands, events and session) is
# written into this build tree, not the sources, so builds side by side
# never rewrite each other's files: the panel imports it as
# "@generated/bridge", which this build's tsconfig.json (extending the root
# one) and the bundler resolve to ${PANEL_GENERATED_DIR}.
set(PANEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated/panel)
set(PANEL_TSCONFIG ${CMAKE_BINARY_DIR}/panel/tsconfig.json)
file(CONFIGURE OUTPUT ${PANEL_TSCONFIG} @ONLY CONTENT [=[{
  "extends": "@CMAKE_SOURCE_DIR@/tsconfig.json",
  "compilerOptions": { "paths": { "@generated/*": ["@PANEL_GENERATED_DIR@/*"] } }
}
]=])

file(GLOB_RECURSE PANEL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/panel/*.ts ${CMAKE_SOURCE_DIR}/panel/*.mjs)
list(FILTER PANEL_SOURCES EXCLUDE REGEX "\\.test\\.ts$")
set(BRIDGE_REGISTRY ${CMAKE_SOURCE_DIR}/src/bridge/bridge.json ${CMAKE_SOURCE_DIR}/src/bridge/generate.mjs)
set(PANEL_JS ${CMAKE_BINARY_DIR}/panel/panel.js)
set(PANEL_CSS ${CMAKE_BINARY_DIR}/panel/styles.css)
add_custom_command(
  OUTPUT ${PANEL_JS} ${PANEL_CSS} ${PANEL_GENERATED_DIR}/bridge.ts
  COMMAND node ${CMAKE_SOURCE_DIR}/src/bridge/generate.mjs --ts ${PANEL_GENERATED_DIR}/bridge.ts
  COMMAND ${CMAKE_SOURCE_DIR}/node_modules/.bin/tsc -p ${PANEL_TSCONFIG}
  COMMAND node ${CMAKE_SOURCE_DIR}/panel/build.mjs ${PANEL_JS} ${VANTRO_SERVICE_ORIGIN} ${PANEL_CSS}
          "{\"name\":\"${VANTRO_DEVICE_NAME}\",\"platform\":\"${VANTRO_DEVICE_PLATFORM}\",\"transport\":\"${VANTRO_PUSH_TRANSPORT}\"}"
          ${PANEL_TSCONFIG}
  DEPENDS ${PANEL_SOURCES} ${BRIDGE_REGISTRY} ${CMAKE_SOURCE_DIR}/tsconfig.json ${PANEL_TSCONFIG}
          ${CMAKE_SOURCE_DIR}/assets/styles.css
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Type-checking and bundling the panel"
  VERBATIM)

set(EMBEDDED_CPP ${CMAKE_BINARY_DIR}/generated/embedded_files.cpp)
set(EMBEDDED_FILES
  "index.html=${CMAKE_SOURCE_DIR}/assets/index.html"
  "styles.css=${PANEL_CSS}"
  "panel.js=${PANEL_JS}")
add_custom_command(
  OUTPUT ${EMBEDDED_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${EMBEDDED_CPP} -DNAMESPACE=vantro -DFUNCTION=embedded_file
          "-DFILES=${EMBEDDED_FILES}" -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/embed.cmake ${CMAKE_SOURCE_DIR}/assets/index.html
          ${PANEL_CSS} ${PANEL_JS}
  COMMENT "Embedding the panel files"
  VERBATIM)

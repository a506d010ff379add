/*
 * Fills the application's configuration from constants fixed at build time, with the panel as its
 * one window. It reads no file or environment variable, so each call gives the same values.
 */
#include "shell/config.h"

#include "base/build_facts.h"
#include "registry/names.h"

namespace vantro {

namespace {

/** The panel: a borderless, transparent pop-over that stays on top and out of the task bar. */
WindowConfig panel_window() {
  WindowConfig w;
  w.label = transport::window;
  w.title = build::product_name;
  w.url = "index.html";
  w.width = 320;
  w.height = 360;
  w.visible = false;
  w.decorations = false;
  w.transparent = true;
  w.resizable = false;
  w.alwaysOnTop = true;
  w.skipTaskbar = true;
  w.focus = true;
  return w;
}

}  // namespace

AppConfig build_config() {
  AppConfig config;
  // Filled by position, and all five fields are strings, so two swapped values would still
  // compile.
  config.identity = Identity{build::product_name, build::version, build::app_id, build::description,
                             build::package_name};
  config.windows.push_back(panel_window());
  config.http.serviceDomain = build::service_domain;
  config.http.stagingDomain = build::staging_domain;
  // Zero means the build names no port, and the policy's own default stays.
  if (build::service_port != 0) config.http.port = build::service_port;
  config.development.caFile = build::dev_ca_file;
  config.development.resolveToLoopback = build::resolve_loopback;
  config.development.pushProvider = build::push_provider;
  return config;
}

}  // namespace vantro

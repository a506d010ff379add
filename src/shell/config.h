// The configuration the build fixes: identity, the panel window's
// attributes and where the facilities may go (base/build_facts.h, written
// from config/identity.json and the build's settings). What the page may
// call is the bridge registry's: bridge/access_policy.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "http/http_policy.h"

namespace vantro {

struct Identity {
  std::string productName;
  std::string version;
  std::string identifier;
  std::string description;
  std::string packageName;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;
  int width = 0;
  int height = 0;
  bool visible = false;
  bool decorations = true;
  bool transparent = false;
  bool resizable = true;
  bool alwaysOnTop = false;
  bool skipTaskbar = false;
  bool focus = true;
};

struct DevelopmentSettings {
  /** The CA to trust instead of the system store; empty in production. */
  std::string caFile;
  /** Connect every allowed host to 127.0.0.1 (the substitute service). */
  bool resolveToLoopback = false;
  std::string pushProvider = "none";
};

struct AppConfig {
  Identity identity;
  std::vector<WindowConfig> windows;
  HttpPolicy http;
  std::string openUrlPrefix = "https://";
  DevelopmentSettings development;
};

/** This build's configuration. */
AppConfig build_config();

/** The bytes of an embedded file ("index.html", "styles.css", "panel.js"), or empty. */
std::string_view embedded_file(std::string_view name);

}  // namespace vantro

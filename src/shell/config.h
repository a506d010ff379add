// The configuration the build embeds: identity, the panel window's
// attributes and where the facilities may go. (What the page may call is the
// bridge registry's: bridge/access_policy.h.)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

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

/** Where the HTTP facility may go: https on these domains (and subdomains), on this port. */
struct HttpPolicy {
  std::string serviceDomain;
  std::string stagingDomain;
  /** nullopt: the https default port only. */
  std::optional<int> port;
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

Result<AppConfig> parse_config(std::string_view json_text);

/** The bytes of an embedded file ("index.html", "styles.css", "panel.js", "config.json"), or empty. */
std::string_view embedded_file(std::string_view name);

}  // namespace vantro

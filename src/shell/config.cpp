#include "shell/config.h"

#include <nlohmann/json.hpp>

namespace vantro {

namespace {

using Json = nlohmann::json;

WindowConfig read_window(const Json& j) {
  WindowConfig w;
  w.label = j.at("label").get<std::string>();
  w.title = j.value("title", "");
  w.url = j.at("url").get<std::string>();
  w.width = j.at("width").get<int>();
  w.height = j.at("height").get<int>();
  w.visible = j.value("visible", w.visible);
  w.decorations = j.value("decorations", w.decorations);
  w.transparent = j.value("transparent", w.transparent);
  w.resizable = j.value("resizable", w.resizable);
  w.alwaysOnTop = j.value("alwaysOnTop", w.alwaysOnTop);
  w.skipTaskbar = j.value("skipTaskbar", w.skipTaskbar);
  w.focus = j.value("focus", w.focus);
  return w;
}

}  // namespace

Result<AppConfig> parse_config(std::string_view json_text) {
  try {
    const Json j = Json::parse(json_text);
    AppConfig config;
    const Json& id = j.at("identity");
    config.identity = Identity{id.at("productName").get<std::string>(), id.at("version").get<std::string>(),
                               id.at("identifier").get<std::string>(), id.at("description").get<std::string>(),
                               id.at("packageName").get<std::string>()};
    for (const Json& w : j.at("windows")) config.windows.push_back(read_window(w));
    const Json& policy = j.at("policy");
    const Json& http = policy.at("http");
    config.http.serviceDomain = http.at("serviceDomain").get<std::string>();
    config.http.stagingDomain = http.at("stagingDomain").get<std::string>();
    if (!http.at("port").is_null()) config.http.port = http.at("port").get<int>();
    config.openUrlPrefix = policy.value("openUrlPrefix", config.openUrlPrefix);
    if (j.contains("development")) {
      const Json& dev = j.at("development");
      config.development.caFile = dev.value("caFile", "");
      config.development.resolveToLoopback = dev.value("resolveToLoopback", false);
      config.development.pushProvider = dev.value("pushProvider", "none");
    }
    if (config.http.serviceDomain.empty()) return fail("the configuration names no service domain");
    return config;
  } catch (const std::exception& error) {
    return fail(std::string("invalid embedded configuration: ") + error.what());
  }
}

}  // namespace vantro

#include "shell/deep_links.hpp"

#include <cctype>

namespace zadodad::shell {

namespace {

std::string lower(std::string_view text) {
  std::string out;
  for (unsigned char c : text) out += static_cast<char>(std::tolower(c));
  return out;
}

}  // namespace

void DeepLinks::notify(AppHandle& app, const std::vector<std::string>& urls) {
  std::string payload = nlohmann::json(urls).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::vector<DeepLinkHandler> handlers = handlers_;
  for (auto& handler : handlers) handler(app, payload);
}

std::vector<std::string> links_among(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::size_t colon = argument.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    std::string scheme = lower(std::string_view(argument).substr(0, colon));
    for (const std::string& wanted : schemes) {
      if (scheme == lower(wanted)) {
        links.push_back(argument);
        break;
      }
    }
  }
  return links;
}

Status DeepLinkPlugin::initialize(AppHandle& app) {
  std::vector<std::string> schemes;
  for (const PluginSetting& plugin : app.config().plugins) {
    if (plugin.name != "deep-link") continue;
    auto desktop = plugin.settings.find("desktop");
    if (desktop == plugin.settings.end() || !desktop->is_object()) continue;
    auto listed = desktop->find("schemes");
    if (listed == desktop->end() || !listed->is_array()) continue;
    for (const auto& scheme : *listed) {
      if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
    }
  }
  app.manage(std::make_shared<DeepLinks>(links_among(app.arguments(), schemes)));
  return std::nullopt;
}

}  // namespace zadodad::shell

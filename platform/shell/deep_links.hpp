// The deep-link service: which links of the application's schemes started
// the process, and the notification of links that arrive while it runs.
// On this platform the desktop opens a link by starting the application
// with the link as an argument; while a copy runs, that start is a second
// start, which the single-instance service forwards. So the service reports
// only the links of its own start, and the second-start road is the one
// that takes in later links: each link is taken in exactly once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace zadodad::shell {

// Receives a notification's payload: a JSON list of URL texts.
using DeepLinkHandler = std::function<void(AppHandle& app, const std::string& payload)>;

// Managed state registered by the plug-in.
class DeepLinks {
 public:
  explicit DeepLinks(std::vector<std::string> current) : current_(std::move(current)) {}
  // The links of a registered scheme among the arguments this process was
  // started with, in order.
  const std::vector<std::string>& current() const { return current_; }
  // Main thread.
  void on_open_url(DeepLinkHandler handler) { handlers_.push_back(std::move(handler)); }
  // Hands `urls` to every handler as one JSON list (main thread).
  void notify(AppHandle& app, const std::vector<std::string>& urls);

 private:
  std::vector<std::string> current_;
  std::vector<DeepLinkHandler> handlers_;
};

// The arguments whose scheme (the text before the first ":", any case) is
// one of `schemes`; the program itself is never one.
std::vector<std::string> links_among(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& schemes);

// The plug-in: reads its schemes from the configuration's "deep-link"
// settings ({"desktop": {"schemes": [...]}}) and registers DeepLinks.
class DeepLinkPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }
  Status initialize(AppHandle& app) override;
};

}  // namespace zadodad::shell

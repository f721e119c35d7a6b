// The shell's side of the deep-link intake: the three roads by which links
// arrive (the links that started the application, the deep-link service's
// notifications, second starts), each ending in deep_link::dispatch_deep_links
// with the application's agreement check, runtime and events.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "deep_link/deep_link.hpp"
#include "shell/app.hpp"
#include "shell/single_instance.hpp"
#include "support/result.hpp"

namespace zadodad::lib {

// The dispatcher's ports for this application.
deep_link::IntakePorts intake_ports(const shell::AppHandle& app);

// Dispatches URL texts as one batch; texts that are not URLs are left out.
void dispatch_deep_links(const shell::AppHandle& app, const std::vector<std::string>& urls);

// The links that started the application (the deep-link service's current
// links); nothing when the service is not registered.
support::Result<std::vector<std::string>, std::string> start_deep_links(const shell::AppHandle& app);

// Registers the handler of the deep-link service's notifications.
shell::Status register_deep_link_handler(const shell::AppHandle& app);

// The second-start callback: every argument that parses as an absolute URL
// is dispatched as one batch, also an empty one; the window is neither
// shown nor focused.
void on_second_start(shell::AppHandle& app, shell::SecondStart start);

}  // namespace zadodad::lib

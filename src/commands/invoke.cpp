#include "commands/invoke.hpp"

#include "agreement/agreement.hpp"
#include "commands/areas.hpp"

namespace zadodad::commands {

namespace {

Answer answer_through(shell::Resolver resolver) {
  return [resolver = std::move(resolver)](CommandResult result) {
    if (result.ok()) {
      resolver.resolve_ordered(result.value());
    } else {
      resolver.reject(std::move(result).error());
    }
  };
}

}  // namespace

shell::InvokeHandler make_invoke_handler(std::shared_ptr<const Router> router) {
  return [router = std::move(router)](shell::AppHandle& app, shell::Invoke& invoke) {
    std::optional<std::string> page = invoke.webview.url();
    auto agreement_check = [&app] { return agreement::has_current_agreement(config_dir_of(app)); };
    if (auto rejection = check_invoke(invoke.command, page, origin_trust(app), agreement_check)) {
      invoke.resolver.reject(std::move(*rejection));
      return true;
    }
    CommandCall call;
    call.command = invoke.command;
    call.args = std::move(invoke.args);
    call.window = invoke.webview;
    call.page_url = std::move(page);
    call.answer = answer_through(invoke.resolver);
    return router->route(app, std::move(call));
  };
}

shell::InvokeHandler make_invoke_handler() {
  return make_invoke_handler(std::make_shared<const Router>(command_table(), landed_bodies()));
}

}  // namespace zadodad::commands

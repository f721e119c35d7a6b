// The shell's readers of what pages and other processes send: the invoke
// message, the decision whether it reaches a handler, the second start's
// hand-over, and the desktop's user-dirs.dirs.

#include "fuzz/fuzz_target.hpp"
#include "shell/invoke_decision.hpp"
#include "shell/invoke_message.hpp"
#include "shell/permissions.hpp"
#include "shell/single_instance.hpp"
#include "shell/user_dirs.hpp"
#include "support/json.hpp"
#include "support/unicode.hpp"
#include "support/url.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace {

using zadodad::support::Url;

std::optional<std::string> top_level_text(const nlohmann::json& message, const char* key) {
  const auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

constexpr std::string_view kChannelToken = "c2VjcmV0LWNoYW5uZWwtdG9rZW4tZm9yLWZ1enppbmc";
constexpr std::string_view kRemoteHost = "app.example";

const zadodad::shell::PermissionTable& permission_table() {
  static const zadodad::shell::PermissionTable table = [] {
    zadodad::shell::PermissionTable built;
    zadodad::shell::Grant local;
    local.commands = {"app.ping"};
    local.windows = {"main"};
    local.local = true;
    zadodad::shell::Grant remote;
    remote.commands = {"remote.ping"};
    remote.windows = {"main"};
    remote.remote.push_back(
        *zadodad::shell::RemotePattern::parse("https://" + std::string(kRemoteHost) + "/releases/*"));
    built.grants = {local, remote};
    return built;
  }();
  return table;
}

}  // namespace

// The message reads as the strict reader reads the text: the same top-level
// texts, the arguments as given; a message too deep to read whole still
// gives exactly the texts a reader without the limit finds.
ZADODAD_FUZZ_TARGET(shell, invoke_message) {
  const auto message = zadodad::shell::read_invoke_message(input);
  const auto limited = zadodad::support::parse_json_strict_sorted(input);
  const bool too_deep = !limited.ok() && limited.error().kind == zadodad::support::JsonErrorKind::too_deep;
  if (!limited.ok() && !too_deep) {
    ZADODAD_FUZZ_CHECK(!message);
    return;
  }
  // Inputs stay under a few KiB, so a reader without the limit is safe here.
  const auto whole = zadodad::support::parse_json_strict_sorted(input, input.size() + 2);
  if (!whole.ok()) {
    ZADODAD_FUZZ_CHECK(!message);
    return;
  }
  const auto& value = whole.value();
  ZADODAD_FUZZ_CHECK(message.has_value() == value.is_object());
  if (!message) return;
  ZADODAD_FUZZ_CHECK(message->token == top_level_text(value, "token"));
  ZADODAD_FUZZ_CHECK(message->origin == top_level_text(value, "origin"));
  ZADODAD_FUZZ_CHECK(message->cmd == top_level_text(value, "cmd"));
  using Args = zadodad::shell::InvokeMessage::Args;
  if (too_deep) {
    ZADODAD_FUZZ_CHECK(message->args_state == Args::too_deep);
    return;
  }
  const auto args = value.find("args");
  if (args == value.end() || args->is_null()) {
    ZADODAD_FUZZ_CHECK(message->args_state == Args::object && message->args == nlohmann::json::object());
  } else if (args->is_object()) {
    ZADODAD_FUZZ_CHECK(message->args_state == Args::object && message->args == *args);
  } else {
    ZADODAD_FUZZ_CHECK(message->args_state == Args::not_an_object);
  }
}

// "<page address>\x01<posted text>", or no \x01 for a post that is no text.
// A call reaches a handler only with the channel token, a command, object
// arguments and the page's own origin, from a page of the shape its grant
// promises: the shell's own origin for the local command, the release
// folders of the remote host over https for the remote one.
ZADODAD_FUZZ_TARGET(shell, invoke_decision) {
  using namespace zadodad::shell;
  const auto parts = zadodad::fuzz::split_input(input, '\x01', 2);
  const bool posted_text = input.find('\x01') != std::string_view::npos;
  const std::string page(parts[0]);
  const InvokeContext context{kChannelToken, "main", page, permission_table()};
  const auto decision = decide_invoke(posted_text ? std::optional<std::string_view>(parts[1]) : std::nullopt, context);
  const auto message = posted_text ? read_invoke_message(parts[1]) : std::nullopt;
  if (!message || message->token != std::string(kChannelToken)) {
    ZADODAD_FUZZ_CHECK(std::holds_alternative<InvokeRefusal>(decision));
    ZADODAD_FUZZ_CHECK(std::get<InvokeRefusal>(decision).text == kUntrustedCaller);
    return;
  }
  const auto* dispatch = std::get_if<InvokeDispatch>(&decision);
  if (!dispatch) return;
  ZADODAD_FUZZ_CHECK(message->cmd && *message->cmd == dispatch->command);
  ZADODAD_FUZZ_CHECK(message->args_state == InvokeMessage::Args::object && dispatch->args.is_object());
  ZADODAD_FUZZ_CHECK(message->origin && message->origin == page_origin(page));
  const auto url = Url::parse(page);
  ZADODAD_FUZZ_CHECK(url.has_value());
  ZADODAD_FUZZ_CHECK(url->href() == page);
  ZADODAD_FUZZ_CHECK(url->username().empty() && url->password().empty() && !url->port());
  if (dispatch->command == "app.ping") {
    ZADODAD_FUZZ_CHECK(url->scheme() == kAssetScheme && url->hostname() == "localhost");
    ZADODAD_FUZZ_CHECK(*message->origin == std::string(kAssetScheme) + "://localhost");
  } else {
    ZADODAD_FUZZ_CHECK(dispatch->command == "remote.ping");
    ZADODAD_FUZZ_CHECK(url->scheme() == "https" && url->hostname() == kRemoteHost);
    ZADODAD_FUZZ_CHECK(url->path().starts_with("/releases/"));
    ZADODAD_FUZZ_CHECK(*message->origin == url->origin().serialize());
  }
}

// Any text the decoder takes is written back to a text it reads the same;
// and a start built from the input (arguments and folder split at \x01)
// comes back from its own message unchanged, each text that is not UTF-8
// with its broken sequences replaced (the message is JSON).
ZADODAD_FUZZ_TARGET(shell, second_start) {
  using namespace zadodad::shell;
  if (const auto decoded = decode_second_start(input)) {
    const auto again = decode_second_start(encode_second_start(*decoded));
    ZADODAD_FUZZ_CHECK(again.has_value());
    ZADODAD_FUZZ_CHECK(again->arguments == decoded->arguments);
    ZADODAD_FUZZ_CHECK(again->working_directory == decoded->working_directory);
  }
  const auto parts = zadodad::fuzz::split_input(input, '\x01', 64);
  SecondStart start;
  start.working_directory = std::string(parts.back());
  for (std::size_t i = 0; i + 1 < parts.size() && input.find('\x01') != std::string_view::npos; ++i) {
    start.arguments.emplace_back(parts[i]);
  }
  const auto message = encode_second_start(start);
  ZADODAD_FUZZ_CHECK(message.size() <= kSecondStartMaxBytes);
  const auto back = decode_second_start(message);
  ZADODAD_FUZZ_CHECK(back.has_value());
  ZADODAD_FUZZ_CHECK(back->arguments.size() == start.arguments.size());
  const auto same = [](const std::string& sent, const std::string& received) {
    if (zadodad::support::is_valid_utf8(sent)) return received == sent;
    return zadodad::support::is_valid_utf8(received) && received.find("\xEF\xBF\xBD") != std::string::npos;
  };
  for (std::size_t i = 0; i < start.arguments.size(); ++i) {
    ZADODAD_FUZZ_CHECK(same(start.arguments[i], back->arguments[i]));
  }
  ZADODAD_FUZZ_CHECK(same(start.working_directory, back->working_directory));
}

// The Desktop folder read from the file is the home folder or a folder in
// it for a "$HOME/…" line, else the absolute path the line names, taken from
// the text as written, one trailing "/" dropped; its name holds no NUL,
// which would cut it short where it is used.
ZADODAD_FUZZ_TARGET(shell, user_dirs) {
  const std::filesystem::path home = "/home/someone";
  const auto desktop = zadodad::shell::desktop_dir_from_user_dirs(input, home);
  if (!desktop) return;
  const std::string text = desktop->string();
  ZADODAD_FUZZ_CHECK(desktop->is_absolute());
  // One trailing "/" is dropped, as GLib drops it; a second one stays.
  const std::string tail = text.starts_with(home.string() + "/") ? text.substr(home.string().size()) : text;
  ZADODAD_FUZZ_CHECK(text == "/" || !text.ends_with('/') || input.find(tail + "/") != std::string_view::npos);
  ZADODAD_FUZZ_CHECK(text.find('\n') == std::string::npos && text.find('\0') == std::string::npos);
  const std::string in_home = home.string() + "/";
  ZADODAD_FUZZ_CHECK(
      text == home.string() || input.find(text) != std::string_view::npos ||
      (text.starts_with(in_home) && input.find(text.substr(home.string().size())) != std::string_view::npos));
  // Read again from a file naming only that folder (with the "/" the reader
  // drops), it is the same folder.
  const std::string written = text != "/" && text.ends_with('/') ? text + "/" : text;
  const auto again = zadodad::shell::desktop_dir_from_user_dirs("XDG_DESKTOP_DIR=\"" + written + "\"\n", home);
  ZADODAD_FUZZ_CHECK(again && *again == *desktop);
}

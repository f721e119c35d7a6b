// One running application per user. The first start holds a lock file and
// listens on a Unix socket, both in $XDG_RUNTIME_DIR (a folder only the user
// can enter) or, without one, in a 0700 folder inside the user's own cache;
// a later start finds the lock held, hands its arguments and working
// directory to the running one over the socket and ends with status 0 once
// the running one acknowledged them. When the event loop ends the running
// one stops listening at once, so a start made while it winds down waits
// for the lock and runs, instead of handing its links to it. Without that acknowledgement the later
// start says so and fails, since its links would otherwise be lost unseen.
// Both descriptors are close-on-exec, so a restart that re-executes the
// application gives them up to the new image.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace zadodad::shell {

struct SecondStart {
  std::vector<std::string> arguments;  // the program first, as it was started
  std::string working_directory;
};

// Runs on the main thread of the running application.
using SecondStartHandler = std::function<void(AppHandle& app, SecondStart start)>;

// The longest message a second start may send; a longer one is dropped.
inline constexpr std::size_t kSecondStartMaxBytes = 1 << 20;

// The message's JSON text, and reading it back (nothing when it is not one).
std::string encode_second_start(const SecondStart& start);
std::optional<SecondStart> decode_second_start(std::string_view text);

// What the running application writes back once it took a start in.
inline constexpr std::string_view kSecondStartAcknowledgement = "taken\n";

// Where the lock and the socket of an application identifier live: an
// absolute $XDG_RUNTIME_DIR ("<identifier>.lock", "<identifier>.sock"), else
// "lock" and "socket" in the folder <cache home>/<identifier>/instance (the
// cache home is $XDG_CACHE_HOME when absolute, else ~/.cache), made 0700
// with its missing parents. That folder is used only when it is a real
// folder (no link) of this user that no one else may enter; otherwise
// `error` says why and there are no paths. Any depth of either folder
// serves: a socket path longer than a socket address holds is bound and
// reached through a descriptor on its folder.
struct InstancePaths {
  std::filesystem::path lock;
  std::filesystem::path socket;
};
struct InstancePathsResult {
  std::optional<InstancePaths> paths;
  std::string error;
};
InstancePathsResult instance_paths(std::string_view identifier);

// How long the running application keeps a connection that sends nothing,
// and how long a second start waits for the acknowledgement. A legitimate
// second start writes at once, so the first is short; the second outlasts it
// so that a start queued behind idle connections is still served.
struct SingleInstanceTimeouts {
  std::chrono::milliseconds idle{3000};
  std::chrono::milliseconds reply{15000};
  // How long a second start keeps trying while the running application is
  // starting (the lock held, no one listening yet) or ending (no longer
  // listening, the lock not yet given up).
  std::chrono::milliseconds settle{30000};
};

class SingleInstance;

// The plug-in: on initialize, either becomes the running instance or hands
// this start's arguments over and ends the process with status 0.
class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondStartHandler handler);
  ~SingleInstancePlugin() override;
  std::string_view name() const override { return "single-instance"; }
  Status initialize(AppHandle& app) override;
  void loop_ended(AppHandle& app) override;

 private:
  SecondStartHandler handler_;
  std::unique_ptr<SingleInstance> instance_;
};

// The parts of the plug-in, for tests.
class SingleInstance {
 public:
  enum class Role { primary, secondary };
  struct Claim {
    std::unique_ptr<SingleInstance> primary;  // set when this process runs the application
    std::string error;                        // neither: why
    bool secondary = false;                   // another process runs it
  };
  // Takes the lock and listens, or finds another process holding it.
  static Claim claim(const InstancePaths& paths, SingleInstanceTimeouts timeouts = {});
  // Sends the start to the running application and waits (bounded) for its
  // acknowledgement. nullopt on success, else the reason.
  static std::optional<std::string> forward(const InstancePaths& paths, const SecondStart& start,
                                            SingleInstanceTimeouts timeouts = {});
  // What a start does: takes the lock and listens (`primary` set), or hands
  // `start` to the running application (nothing set). An application that is
  // ending stops listening first and then gives up the lock, so a start in
  // between waits and runs once it is gone, rather than handing its
  // arguments to it.
  static Claim claim_or_hand_over(const InstancePaths& paths, const SecondStart& start,
                                  SingleInstanceTimeouts timeouts = {});

  ~SingleInstance();
  // Starts handing each second start to `handler` on the main loop.
  void listen(AppHandle app, SecondStartHandler handler);
  // Closes the socket and the connections not yet taken in (unanswered, so
  // their starts try again); the lock stays held until this value goes.
  void stop_listening();

  struct State;

 private:
  SingleInstance() = default;
  std::shared_ptr<State> state_;
};

}  // namespace zadodad::shell

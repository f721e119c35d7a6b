// get_first_use_tour_state and save_first_use_tour_state: "onboarding.json".
#include "commands/areas.hpp"
#include "first_use_tour/first_use_tour.hpp"

namespace zadodad::commands {

void register_first_use_tour_commands(BodyRegistry& bodies) {
  bodies.add_main_thread("get_first_use_tour_state", [](CommandContext& context) -> CommandResult {
    auto stored = first_use_tour::get_first_use_tour_state(config_dir_of(context.app));
    if (!stored.ok()) return support::fail(std::move(stored).error());
    if (!stored.value()) return support::OrderedJson(nullptr);
    return first_use_tour::to_json(*stored.value());
  });

  bodies.add_main_thread("save_first_use_tour_state", [](CommandContext& context) -> CommandResult {
    // The router has checked the status against the table's enumeration.
    auto status = first_use_tour::parse_first_use_tour_status(context.args.text("status"));
    if (!status) return support::fail(std::string(first_use_tour::kInvalidState));
    auto saved = first_use_tour::save_first_use_tour_state(config_dir_of(context.app), *status);
    if (!saved.ok()) return support::fail(std::move(saved).error());
    return support::OrderedJson(nullptr);
  });
}

}  // namespace zadodad::commands

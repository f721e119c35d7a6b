#include "commands/areas.hpp"

namespace zadodad::commands {

support::ConfigDirProvider config_dir_of(const shell::AppHandle& app) {
  return [app] { return app.app_config_dir(); };
}

BodyRegistry landed_bodies() {
  BodyRegistry bodies;
  register_preferences_commands(bodies);
  register_first_use_tour_commands(bodies);
  register_agreement_commands(bodies);
  register_frontend_commands(bodies);
  register_sidecar_commands(bodies);
  register_providers_commands(bodies);
  register_menu_commands(bodies);
  register_provider_access_commands(bodies);
  register_updater_commands(bodies);
  register_default_folder_commands(bodies);
  register_originals_commands(bodies);
  register_ads_commands(bodies);
  register_archive_commands(bodies);
  register_csv_commands(bodies);
  register_installer_cleanup_commands(bodies);
  return bodies;
}

}  // namespace zadodad::commands

#pragma once

// The bodies of each area register here. A new command is one row of
// data/commands.json plus its body in src/commands/<area>/, added to its
// area's registration (a new area adds its function below and one line in
// bodies.cpp).

#include "commands/router.hpp"
#include "support/settings_file.hpp"

namespace zadodad::commands {

// The calling application's configuration directory, resolved per call.
support::ConfigDirProvider config_dir_of(const shell::AppHandle& app);

void register_preferences_commands(BodyRegistry& bodies);
void register_first_use_tour_commands(BodyRegistry& bodies);
void register_agreement_commands(BodyRegistry& bodies);
void register_frontend_commands(BodyRegistry& bodies);
void register_sidecar_commands(BodyRegistry& bodies);
void register_providers_commands(BodyRegistry& bodies);
void register_menu_commands(BodyRegistry& bodies);
void register_provider_access_commands(BodyRegistry& bodies);
void register_updater_commands(BodyRegistry& bodies);
void register_default_folder_commands(BodyRegistry& bodies);
void register_originals_commands(BodyRegistry& bodies);
void register_ads_commands(BodyRegistry& bodies);
void register_archive_commands(BodyRegistry& bodies);
void register_csv_commands(BodyRegistry& bodies);
void register_installer_cleanup_commands(BodyRegistry& bodies);

// Opens the download page through `opener`; its failure is
// "updates.error.openDownloadPageFailed".
CommandResult open_download_page(shell::Opener& opener);

// Opens the agreement's "privacy", "license" or "community" page for the
// locale through `opener`; any failure is "agreement.error.linkUnavailable".
CommandResult open_agreement_link(shell::Opener& opener, std::string_view kind, std::string_view locale);

}  // namespace zadodad::commands

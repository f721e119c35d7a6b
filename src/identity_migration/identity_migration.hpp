#pragma once

// The data directory under the application's current identity, taking over
// the folder of its former identity.
//
// Moving a former identity's data is not built yet. Until it is, a start
// that finds the former identity's folder stops with a sentence saying so
// and touches neither folder, so nothing the user kept there is lost or
// hidden; without such a folder the current one is used (created when
// missing).

#include "support/result.hpp"

#include <filesystem>
#include <string>

namespace zadodad::identity_migration {

struct IdentityMigrationError {
  std::string text;  // one English sentence for the start-up failure
};

// The directory to use: `current`, kept or created.
support::Result<std::filesystem::path, IdentityMigrationError> ensure_zadodad_identity_data_dir(
    const std::filesystem::path& current, const std::filesystem::path& former);

}  // namespace zadodad::identity_migration

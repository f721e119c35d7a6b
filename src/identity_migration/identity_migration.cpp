#include "identity_migration/identity_migration.hpp"

#include <system_error>

namespace zadodad::identity_migration {

namespace fs = std::filesystem;

support::Result<fs::path, IdentityMigrationError> ensure_zadodad_identity_data_dir(const fs::path& current,
                                                                                   const fs::path& former) {
  std::error_code ec;
  fs::file_status former_status = fs::symlink_status(former, ec);
  if (former_status.type() == fs::file_type::none) {
    return support::fail(IdentityMigrationError{"Zadodad could not check the folder " + former.string() +
                                                " of its earlier version (" + ec.message() +
                                                "), so it did not start."});
  }
  if (former_status.type() != fs::file_type::not_found) {
    return support::fail(IdentityMigrationError{"Zadodad found data of its earlier version in " + former.string() +
                                                " and cannot move it to " + current.string() +
                                                " yet, so it did not start; both folders were left as they are."});
  }
  ec.clear();
  fs::create_directories(current, ec);
  if (ec) {
    return support::fail(IdentityMigrationError{"The data folder " + current.string() + " could not be created (" +
                                                ec.message() + ")."});
  }
  return current;
}

}  // namespace zadodad::identity_migration

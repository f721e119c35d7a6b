#include "sidecar/operations.hpp"

#include <algorithm>
#include <array>

namespace zadodad::sidecar {

namespace {

constexpr std::array<std::string_view, 41> kAllowedOperations = {
    "archive.search",
    "archive.get_post",
    "archive.refresh_insights",
    "archive.video_source",
    "archive.get_insight_history",
    "archive.list_folders",
    "archive.create_folder",
    "archive.rename_folder",
    "archive.move_folder",
    "archive.delete_folder",
    "archive.preview_bulk_update",
    "archive.apply_bulk_update",
    "archive.list_accounts",
    "archive.sync_jobs",
    "archive.start_sync",
    "archive.pause_sync",
    "archive.resume_sync",
    "archive.disconnect_account",
    "archive.export_backup",
    "archive.preview_backup_import",
    "archive.apply_backup_import",
    "bookmarks.search",
    "bookmarks.save",
    "bookmarks.move",
    "bookmarks.remove",
    "bookmarks.collections",
    "bookmarks.create_collection",
    "bookmarks.rename_collection",
    "bookmarks.delete_collection",
    "preferences.get",
    "preferences.save",
    "saved_views.list",
    "saved_views.save",
    "saved_views.delete",
    "social.search_keywords",
    "social.get_public_profile",
    "social.list_public_profile_posts",
    "social.delete_post",
    "csv.export",
    "csv.preview_import",
    "csv.apply_import",
};

constexpr std::array<std::string_view, 6> kFileTransferOperations = {
    "csv.export",
    "csv.preview_import",
    "csv.apply_import",
    "archive.export_backup",
    "archive.preview_backup_import",
    "archive.apply_backup_import",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool allowed_operation(std::string_view operation) { return contains(kAllowedOperations, operation); }

std::chrono::milliseconds RequestTimeouts::for_operation(std::string_view operation) const {
  if (contains(kFileTransferOperations, operation)) return file_transfer;
  if (operation == "archive.apply_bulk_update") return bulk_update;
  return standard;
}

}  // namespace zadodad::sidecar

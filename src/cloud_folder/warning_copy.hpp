#pragma once

// The cloud-folder warning's texts, as the interface sends them with an
// export ("cloudWarning"), and the rules that make them usable.

#include <string>

#include "cloud_folder/cloud_folder.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace zadodad::cloud_folder {

// The display name of each service; JSON keys "icloudDrive", "oneDrive",
// "dropbox", "googleDrive", "other".
struct CloudServiceNames {
  std::string icloud_drive;
  std::string one_drive;
  std::string dropbox;
  std::string google_drive;
  std::string other;

  const std::string& of(CloudService service) const;
};

struct CloudFolderWarningCopy {
  std::string title;
  std::string message;  // every "{service}" becomes the service's name
  std::string choose_another;
  std::string save_anyway;
  std::string cancel;
  CloudServiceNames service_names;

  // Title, the three labels and the five names non-blank and at most 80
  // Unicode scalar values; the message non-blank and at most 600; the
  // three labels pairwise different.
  bool is_usable() const;
  std::string message_for(CloudService service) const;
};

// Reads the record from an object (every key required, unknown keys
// ignored) or from an array of the field values in order. The reason names
// the record ("struct CloudFolderWarningCopy", "struct CloudServiceNames")
// and never quotes the value.
support::Result<CloudFolderWarningCopy, std::string> read_cloud_folder_warning_copy(const support::Json& value);
support::Result<CloudServiceNames, std::string> read_cloud_service_names(const support::Json& value);

}  // namespace zadodad::cloud_folder

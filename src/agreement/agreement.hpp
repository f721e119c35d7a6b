#pragma once

// The free-use agreement: three compiled-in documents (Korean, English,
// Japanese) of one version, and the receipts of their acceptance in
// "agreement.json". Until the current agreement is accepted the shell lets
// only a short list of commands through.
//
// Acceptance is local: receipts are appended to the file and never sent
// anywhere or removed. A receipt counts when its version is the current one
// and its hash is the SHA-256 of any current document's exact bytes, so
// accepting in one language accepts for all three, and a build whose texts
// change by a single byte asks again. Nothing is cached: every question
// parses the documents and reads the file afresh under the file's lock. A
// damaged or oversized file is never repaired or replaced; its key is the
// answer until it is mended outside the application.

#include "support/json.hpp"
#include "support/result.hpp"
#include "support/settings_file.hpp"
#include "support/time.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::agreement {

inline constexpr std::string_view kAgreementFileName = "agreement.json";
inline constexpr std::string_view kAgreementUnavailable = "agreement.error.unavailable";
inline constexpr std::string_view kAgreementInvalid = "agreement.error.invalid";
inline constexpr std::string_view kLinkUnavailable = "agreement.error.linkUnavailable";
inline constexpr std::string_view kAgreementVersion = "2026-10-16";
// A larger receipts file is refused as invalid.
inline constexpr std::size_t kReceiptsFileMaxBytes = 262'144;

// The maker's sites the agreement screen links to.
inline constexpr std::string_view kCatalogueBase = "https://catalogue.zadodad.app";
inline constexpr std::string_view kCommunityInviteUrl = "https://community.zadodad.app/invite";

// The languages of data/locales.json, in the file's order (agreement.cpp
// checks the count).
enum class AgreementLocale { ko, en, ja };

std::string_view to_string(AgreementLocale locale);
// "ko", "en" or "ja", exactly; anything else is "agreement.error.invalid".
support::Result<AgreementLocale, std::string> parse_agreement_locale(std::string_view text);

struct AgreementSection {
  std::string title;
  std::string body;

  bool operator==(const AgreementSection&) const = default;
};

struct AgreementDocument {
  std::string version;
  AgreementLocale locale = AgreementLocale::en;
  std::string title;
  std::vector<AgreementSection> sections;

  bool operator==(const AgreementDocument&) const = default;
};

// A parsed and validated compiled-in document and the hash of its bytes.
struct BundledDocument {
  AgreementDocument document;
  std::string document_hash;
};

struct AgreementReceipt {
  std::string version;
  AgreementLocale locale = AgreementLocale::en;
  std::string document_hash;
  std::string accepted_at;

  bool operator==(const AgreementReceipt&) const = default;
};

// The reply of get_agreement_state and accept_agreement.
struct AgreementState {
  AgreementDocument document;
  std::string document_hash;
  bool accepted = false;
};

support::OrderedJson to_json(const AgreementDocument& document);
support::OrderedJson to_json(const AgreementReceipt& receipt);
support::OrderedJson to_json(const AgreementState& state);

// --- The documents ------------------------------------------------------------

// One compiled-in text and the locale it must carry.
struct DocumentText {
  AgreementLocale locale;
  std::string_view text;
};

// The texts compiled into this build, in the order ko, en, ja.
std::vector<DocumentText> compiled_document_texts();

// Strict: every key, no other, sections of "title" and "body".
support::Result<AgreementDocument, support::JsonError> read_agreement_document(const support::OrderedJson& value);
// The current version, the expected locale, a non-blank title and at least
// one section with a non-blank title and body; else "agreement.error.unavailable".
support::Result<void, std::string> validate_document(const AgreementDocument& document, AgreementLocale expected);
// The SHA-256 of the bytes as 64 lower-case hexadecimal digits; nothing only
// when the crypto library fails.
std::optional<std::string> sha256(std::string_view bytes);
// Parses, validates and hashes each text in order; the first failure ends
// the load with "agreement.error.unavailable".
support::Result<std::vector<BundledDocument>, std::string> load_documents(std::span<const DocumentText> texts);
support::Result<std::vector<BundledDocument>, std::string> bundled_documents();

// --- The receipts file --------------------------------------------------------

support::Result<std::filesystem::path, std::string> agreement_path(const support::ConfigDirProvider& config_dir);
// Version of 1 to 64 ASCII letters, digits, ".", "_" or "-"; hash of 64
// lower-case hexadecimal digits; acceptedAt an RFC 3339 date-time.
bool is_valid_receipt(const AgreementReceipt& receipt);
// No file: no receipts. Unreadable: unavailable. Longer than the limit, not
// UTF-8, not the strict record, "schemaVersion" not 1 or an invalid
// receipt: invalid.
support::Result<std::vector<AgreementReceipt>, std::string> read_receipts_file(const std::filesystem::path& path);
// Checks every receipt first, then replaces the file atomically.
support::Result<void, std::string> write_receipts_file(const std::filesystem::path& path,
                                                       const std::vector<AgreementReceipt>& receipts,
                                                       const support::AtomicWriteSteps& steps = {});

// Whether some receipt names the current version and a current document's hash.
bool is_current_agreement_accepted(std::span<const BundledDocument> documents,
                                   std::span<const AgreementReceipt> receipts);
support::Result<AgreementState, std::string> state_from_receipts(std::span<const BundledDocument> documents,
                                                                 std::span<const AgreementReceipt> receipts,
                                                                 AgreementLocale locale);

// --- What the shell asks --------------------------------------------------------

// Ok(true) only when the current agreement is accepted; Ok(false) also when
// there is no file; the file's or the documents' key otherwise.
support::Result<bool, std::string> has_current_agreement(const support::ConfigDirProvider& config_dir);

// --- Command bodies ---------------------------------------------------------------

support::Result<AgreementState, std::string> get_agreement_state(const support::ConfigDirProvider& config_dir,
                                                                 std::string_view locale);
// Appends a receipt unless one with this version and hash exists already
// (then the file is not touched).
support::Result<AgreementState, std::string> accept_agreement(
    const support::ConfigDirProvider& config_dir, std::string_view locale, std::string_view version,
    std::string_view document_hash, const support::Clock& clock = support::SystemClock::instance(),
    const support::AtomicWriteSteps& steps = {});

// Hands an address to the user's default browser; the shell provides the
// real one.
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // False when the browser could not be asked to open it.
  virtual bool open_in_browser(const std::string& url) = 0;
};

// The address a link kind leads to: "community", "privacy" or "license".
support::Result<std::string, std::string> agreement_link_url(std::string_view kind, std::string_view locale);
support::Result<void, std::string> open_agreement_link(LinkOpener& opener, std::string_view kind,
                                                       std::string_view locale);

// The shell's orderly exit; the real one does not come back.
class ApplicationExit {
 public:
  virtual ~ApplicationExit() = default;
  virtual void exit_application(int status) = 0;
};

support::Result<void, std::string> close_application(ApplicationExit& exit);

}  // namespace zadodad::agreement

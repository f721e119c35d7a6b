#include "agreement/agreement.hpp"

#include "agreement/data_locales.hpp"
#include "agreement/documents.hpp"
#include "support/digest.hpp"
#include "support/unicode.hpp"

#include <algorithm>
#include <array>

namespace zadodad::agreement {

namespace fs = std::filesystem;
using support::fail;
using support::JsonError;
using support::JsonErrorKind;
using support::OrderedJson;
using support::Result;

namespace {

// kLocaleNames comes from data/locales.json; AgreementLocale lists the same
// names in the same order.
static_assert(kLocaleNames.size() == static_cast<std::size_t>(AgreementLocale::ja) + 1);

auto unavailable() { return fail(std::string(kAgreementUnavailable)); }
auto invalid() { return fail(std::string(kAgreementInvalid)); }

std::optional<AgreementLocale> locale_from(std::string_view text) {
  for (std::size_t i = 0; i < kLocaleNames.size(); ++i)
    if (kLocaleNames[i] == text) return static_cast<AgreementLocale>(i);
  return std::nullopt;
}

Result<AgreementLocale, JsonError> read_locale(const OrderedJson& value) {
  if (!value.is_string()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
  auto locale = locale_from(value.get_ref<const std::string&>());
  if (!locale) return fail(JsonError{JsonErrorKind::invalid_value, {}});
  return *locale;
}

Result<AgreementSection, JsonError> read_section(const OrderedJson& value) {
  AgreementSection s;
  support::ObjectReader r(value);
  r.required("title", s.title).required("body", s.body);
  if (auto done = r.finish_strict(); !done.ok()) return fail(done.error());
  return s;
}

Result<AgreementReceipt, JsonError> read_receipt(const OrderedJson& value) {
  AgreementReceipt receipt;
  support::ObjectReader r(value);
  r.required("version", receipt.version)
      .required("locale", receipt.locale, read_locale)
      .required("documentHash", receipt.document_hash)
      .required("acceptedAt", receipt.accepted_at);
  if (auto done = r.finish_strict(); !done.ok()) return fail(done.error());
  return receipt;
}

template <class T, class ReadItem>
auto list_reader(ReadItem read_item) {
  return [read_item](const OrderedJson& value) -> Result<std::vector<T>, JsonError> {
    if (!value.is_array()) return fail(JsonError{JsonErrorKind::wrong_type, {}});
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto item = read_item(value[i]);
      if (!item.ok()) {
        JsonError e = std::move(item).error();
        e.where = std::to_string(i) + (e.where.empty() ? "" : "." + e.where);
        return fail(std::move(e));
      }
      out.push_back(std::move(item).value());
    }
    return out;
  };
}

bool is_blank(std::string_view text) { return support::trim_white_space(text).empty(); }

OrderedJson receipts_file_json(const std::vector<AgreementReceipt>& receipts) {
  OrderedJson list = OrderedJson::array();
  for (const auto& receipt : receipts) list.push_back(to_json(receipt));
  OrderedJson file = OrderedJson::object();
  file["schemaVersion"] = 1;
  file["receipts"] = std::move(list);
  return file;
}

const BundledDocument* document_for(std::span<const BundledDocument> documents, AgreementLocale locale) {
  for (const auto& d : documents)
    if (d.document.locale == locale) return &d;
  return nullptr;
}

}  // namespace

std::string_view to_string(AgreementLocale locale) { return kLocaleNames[static_cast<std::size_t>(locale)]; }

Result<AgreementLocale, std::string> parse_agreement_locale(std::string_view text) {
  auto locale = locale_from(text);
  if (!locale) return invalid();
  return *locale;
}

OrderedJson to_json(const AgreementDocument& document) {
  OrderedJson sections = OrderedJson::array();
  for (const auto& s : document.sections) {
    OrderedJson section = OrderedJson::object();
    section["title"] = s.title;
    section["body"] = s.body;
    sections.push_back(std::move(section));
  }
  OrderedJson v = OrderedJson::object();
  v["version"] = document.version;
  v["locale"] = to_string(document.locale);
  v["title"] = document.title;
  v["sections"] = std::move(sections);
  return v;
}

OrderedJson to_json(const AgreementReceipt& receipt) {
  OrderedJson v = OrderedJson::object();
  v["version"] = receipt.version;
  v["locale"] = to_string(receipt.locale);
  v["documentHash"] = receipt.document_hash;
  v["acceptedAt"] = receipt.accepted_at;
  return v;
}

OrderedJson to_json(const AgreementState& state) {
  OrderedJson v = OrderedJson::object();
  v["document"] = to_json(state.document);
  v["documentHash"] = state.document_hash;
  v["accepted"] = state.accepted;
  return v;
}

// --- The documents ------------------------------------------------------------

std::vector<DocumentText> compiled_document_texts() {
  return {
      {AgreementLocale::ko, agreement_document_ko()},
      {AgreementLocale::en, agreement_document_en()},
      {AgreementLocale::ja, agreement_document_ja()},
  };
}

Result<AgreementDocument, JsonError> read_agreement_document(const OrderedJson& value) {
  AgreementDocument d;
  support::ObjectReader r(value);
  r.required("version", d.version)
      .required("locale", d.locale, read_locale)
      .required("title", d.title)
      .required("sections", d.sections, list_reader<AgreementSection>(read_section));
  if (auto done = r.finish_strict(); !done.ok()) return fail(done.error());
  return d;
}

Result<void, std::string> validate_document(const AgreementDocument& document, AgreementLocale expected) {
  if (document.version != kAgreementVersion || document.locale != expected || is_blank(document.title) ||
      document.sections.empty())
    return unavailable();
  for (const auto& s : document.sections)
    if (is_blank(s.title) || is_blank(s.body)) return unavailable();
  return {};
}

std::optional<std::string> sha256(std::string_view bytes) { return support::sha256_hex(bytes); }

Result<std::vector<BundledDocument>, std::string> load_documents(std::span<const DocumentText> texts) {
  std::vector<BundledDocument> out;
  out.reserve(texts.size());
  for (const auto& entry : texts) {
    auto parsed = support::parse_json_strict(entry.text);
    if (!parsed.ok()) return unavailable();
    auto document = read_agreement_document(parsed.value());
    if (!document.ok()) return unavailable();
    if (auto valid = validate_document(document.value(), entry.locale); !valid.ok()) return fail(valid.error());
    auto hash = sha256(entry.text);
    if (!hash) return unavailable();
    out.push_back(BundledDocument{std::move(document).value(), std::move(*hash)});
  }
  return out;
}

Result<std::vector<BundledDocument>, std::string> bundled_documents() {
  const auto texts = compiled_document_texts();
  return load_documents(texts);
}

// --- The receipts file --------------------------------------------------------

Result<fs::path, std::string> agreement_path(const support::ConfigDirProvider& config_dir) {
  return support::settings_file_path(config_dir, kAgreementFileName, kAgreementUnavailable);
}

bool is_valid_receipt(const AgreementReceipt& receipt) {
  const auto version_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  };
  const auto hash_char = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (receipt.version.empty() || receipt.version.size() > 64 ||
      !std::all_of(receipt.version.begin(), receipt.version.end(), version_char))
    return false;
  if (receipt.document_hash.size() != 64 ||
      !std::all_of(receipt.document_hash.begin(), receipt.document_hash.end(), hash_char))
    return false;
  return support::parse_rfc3339(receipt.accepted_at).has_value();
}

Result<std::vector<AgreementReceipt>, std::string> read_receipts_file(const fs::path& path) {
  support::FileText file = support::read_file_text(path, kReceiptsFileMaxBytes);
  switch (file.status) {
    case support::FileTextStatus::missing:
      return std::vector<AgreementReceipt>{};
    case support::FileTextStatus::unavailable:
    case support::FileTextStatus::not_regular:
      return unavailable();
    case support::FileTextStatus::too_large:
    case support::FileTextStatus::not_utf8:
      return invalid();
    case support::FileTextStatus::read:
      break;
  }
  auto parsed = support::parse_json_strict(file.text);
  if (!parsed.ok()) return invalid();
  std::uint8_t schema_version = 0;
  std::vector<AgreementReceipt> receipts;
  support::ObjectReader r(parsed.value());
  r.required("schemaVersion", schema_version)
      .required("receipts", receipts, list_reader<AgreementReceipt>(read_receipt));
  if (!r.finish_strict().ok() || schema_version != 1) return invalid();
  if (!std::all_of(receipts.begin(), receipts.end(), is_valid_receipt)) return invalid();
  return receipts;
}

Result<void, std::string> write_receipts_file(const fs::path& path, const std::vector<AgreementReceipt>& receipts,
                                              const support::AtomicWriteSteps& steps) {
  if (!std::all_of(receipts.begin(), receipts.end(), is_valid_receipt)) return invalid();
  const OrderedJson file = receipts_file_json(receipts);
  // A file the reader would refuse as too large would lock the user out of
  // every command for good; keep the old one instead.
  auto text = support::write_json_pretty(file);
  if (!text.ok() || text.value().size() > kReceiptsFileMaxBytes) return unavailable();
  return support::replace_settings_file_text(path, kAgreementFileName, text.value(), kAgreementUnavailable, steps);
}

bool is_current_agreement_accepted(std::span<const BundledDocument> documents,
                                   std::span<const AgreementReceipt> receipts) {
  return std::any_of(receipts.begin(), receipts.end(), [&](const AgreementReceipt& receipt) {
    return receipt.version == kAgreementVersion &&
           std::any_of(documents.begin(), documents.end(),
                       [&](const BundledDocument& d) { return d.document_hash == receipt.document_hash; });
  });
}

Result<AgreementState, std::string> state_from_receipts(std::span<const BundledDocument> documents,
                                                        std::span<const AgreementReceipt> receipts,
                                                        AgreementLocale locale) {
  const BundledDocument* d = document_for(documents, locale);
  if (!d) return unavailable();
  return AgreementState{d->document, d->document_hash, is_current_agreement_accepted(documents, receipts)};
}

// --- What the shell asks --------------------------------------------------------

Result<bool, std::string> has_current_agreement(const support::ConfigDirProvider& config_dir) {
  auto path = agreement_path(config_dir);
  if (!path.ok()) return fail(std::move(path).error());
  return support::with_settings_file_lock(support::settings_file_lock(kAgreementFileName), kAgreementUnavailable,
                                          [&]() -> Result<bool, std::string> {
                                            auto documents = bundled_documents();
                                            if (!documents.ok()) return fail(std::move(documents).error());
                                            auto receipts = read_receipts_file(path.value());
                                            if (!receipts.ok()) return fail(std::move(receipts).error());
                                            return is_current_agreement_accepted(documents.value(), receipts.value());
                                          });
}

// --- Command bodies ---------------------------------------------------------------

Result<AgreementState, std::string> get_agreement_state(const support::ConfigDirProvider& config_dir,
                                                        std::string_view locale_text) {
  auto locale = parse_agreement_locale(locale_text);
  if (!locale.ok()) return fail(std::move(locale).error());
  auto path = agreement_path(config_dir);
  if (!path.ok()) return fail(std::move(path).error());
  return support::with_settings_file_lock(support::settings_file_lock(kAgreementFileName), kAgreementUnavailable,
                                          [&]() -> Result<AgreementState, std::string> {
                                            auto documents = bundled_documents();
                                            if (!documents.ok()) return fail(std::move(documents).error());
                                            auto receipts = read_receipts_file(path.value());
                                            if (!receipts.ok()) return fail(std::move(receipts).error());
                                            return state_from_receipts(documents.value(), receipts.value(),
                                                                       locale.value());
                                          });
}

Result<AgreementState, std::string> accept_agreement(const support::ConfigDirProvider& config_dir,
                                                     std::string_view locale_text, std::string_view version,
                                                     std::string_view document_hash, const support::Clock& clock,
                                                     const support::AtomicWriteSteps& steps) {
  auto locale = parse_agreement_locale(locale_text);
  if (!locale.ok()) return fail(std::move(locale).error());
  auto path = agreement_path(config_dir);
  if (!path.ok()) return fail(std::move(path).error());
  return support::with_settings_file_lock(
      support::settings_file_lock(kAgreementFileName), kAgreementUnavailable,
      [&]() -> Result<AgreementState, std::string> {
        auto documents = bundled_documents();
        if (!documents.ok()) return fail(std::move(documents).error());
        const BundledDocument* d = document_for(documents.value(), locale.value());
        if (!d) return unavailable();
        // Only the text the user was shown can be accepted.
        if (version != d->document.version || document_hash != d->document_hash) return invalid();

        auto receipts = read_receipts_file(path.value());
        if (!receipts.ok()) return fail(std::move(receipts).error());
        const bool recorded =
            std::any_of(receipts.value().begin(), receipts.value().end(), [&](const AgreementReceipt& r) {
              return r.version == d->document.version && r.document_hash == d->document_hash;
            });
        if (!recorded) {
          auto now = support::format_rfc3339_millis(clock.now());
          if (!now) return unavailable();
          receipts.value().push_back(AgreementReceipt{d->document.version, locale.value(), d->document_hash, *now});
          if (auto written = write_receipts_file(path.value(), receipts.value(), steps); !written.ok())
            return fail(std::move(written).error());
        }
        return state_from_receipts(documents.value(), receipts.value(), locale.value());
      });
}

Result<std::string, std::string> agreement_link_url(std::string_view kind, std::string_view locale_text) {
  auto locale = locale_from(locale_text);
  if (!locale) return fail(std::string(kLinkUnavailable));
  if (kind == "community") return std::string(kCommunityInviteUrl);
  std::string page;
  if (kind == "privacy")
    page = "/quendal/privacy/";
  else if (kind == "license")
    page = "/quendal/license/";
  else
    return fail(std::string(kLinkUnavailable));
  return std::string(kCatalogueBase) + "/" + std::string(to_string(*locale)) + page;
}

Result<void, std::string> open_agreement_link(LinkOpener& opener, std::string_view kind, std::string_view locale) {
  auto url = agreement_link_url(kind, locale);
  if (!url.ok()) return fail(std::move(url).error());
  if (!opener.open_in_browser(url.value())) return fail(std::string(kLinkUnavailable));
  return {};
}

Result<void, std::string> close_application(ApplicationExit& exit) {
  exit.exit_application(0);
  return {};
}

}  // namespace zadodad::agreement

#pragma once

// The promotion records: the slots, locales and events the interface names,
// the promotion as the promotions service sends it, and the checks every
// text and address of a promotion passes before the app keeps or shows it.

#include "support/json.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::ads {

enum class ZadodadAdSlot { zadodadArchive, zadodadSearch, zadodadBookmarks, zadodadSync };
enum class ZadodadAdLocale { ko, en, ja };
enum class ZadodadAdEvent { impression, click };

// The JSON texts ("zadodadArchive", "ko", "impression"), and back.
std::string_view to_text(ZadodadAdSlot slot);
std::string_view to_text(ZadodadAdLocale locale);
std::string_view to_text(ZadodadAdEvent event);
std::optional<ZadodadAdSlot> read_slot(std::string_view text);
std::optional<ZadodadAdLocale> read_locale(std::string_view text);
std::optional<ZadodadAdEvent> read_event(std::string_view text);

// Limits of the promotion's texts, in Unicode scalar values.
inline constexpr std::size_t kMaxPartnerName = 200;
inline constexpr std::size_t kMaxTitle = 300;
inline constexpr std::size_t kMaxDescription = 4000;
inline constexpr std::size_t kMaxCtaLabel = 200;
// Longest address accepted, in UTF-8 bytes.
inline constexpr std::size_t kMaxExternalUrlBytes = 2048;

struct ZadodadAdPromotion {
  std::string id;                          // lower-case hyphenated UUID
  std::optional<std::string> delivery_id;  // lower-case hyphenated UUID
  std::string partner_name;
  std::string title;
  std::string description;
  std::string image_url;
  std::string cta_url;
  std::string cta_label;

  bool operator==(const ZadodadAdPromotion&) const = default;
};

// A promotions reply body: JSON null (no promotion) or one promotion object,
// nothing after it but white space. Keys the record does not define are
// skipped; a repeated key, a missing required key, a wrong type or an id
// that is no UUID is refused. Only the record's shape is checked here, not
// its texts and addresses (see valid_promotion).
support::Result<std::optional<ZadodadAdPromotion>, support::JsonError> read_promotion_reply(std::string_view body);

// The record as the interface receives it: keys in the record's order,
// "deliveryId" null when there is none, every string as received.
support::OrderedJson to_json(const ZadodadAdPromotion& promotion);

// Not blank (after trimming Unicode white space), at most `max_chars`
// scalar values, and every character a tab, a line feed, or U+0020 and above
// other than U+007F to U+009F.
bool valid_promotion_text(std::string_view text, std::size_t max_chars);
// The same, except that it may be empty or blank.
bool valid_promotion_description(std::string_view text, std::size_t max_chars);

// An address of the open internet that the app may load or open: at most
// 2,048 bytes without control characters, an absolute https URL on port 443
// without user information, whose host is not a local name ("localhost",
// "localhost.localdomain", "*.localhost", "*.local", "*.internal") and not a
// private, loopback, link-local, multicast or unspecified IP address. An
// IPv4-mapped IPv6 address is judged by its IPv4 address. The parsed URL, or
// nothing.
std::optional<support::Url> validated_external_https_url(std::string_view text);

// Every check of a fetched promotion, in order: the call-to-action address,
// the image address, the partner name, the title, the description, the
// call-to-action label. The parsed call-to-action address when all pass.
std::optional<support::Url> valid_promotion(const ZadodadAdPromotion& promotion);

}  // namespace zadodad::ads

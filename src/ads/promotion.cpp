#include "ads/promotion.hpp"

#include "support/unicode.hpp"
#include "support/uuid.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace zadodad::ads {

namespace {

constexpr std::array<std::pair<ZadodadAdSlot, std::string_view>, 4> kSlots = {{
    {ZadodadAdSlot::zadodadArchive, "zadodadArchive"},
    {ZadodadAdSlot::zadodadSearch, "zadodadSearch"},
    {ZadodadAdSlot::zadodadBookmarks, "zadodadBookmarks"},
    {ZadodadAdSlot::zadodadSync, "zadodadSync"},
}};
constexpr std::array<std::pair<ZadodadAdLocale, std::string_view>, 3> kLocales = {{
    {ZadodadAdLocale::ko, "ko"},
    {ZadodadAdLocale::en, "en"},
    {ZadodadAdLocale::ja, "ja"},
}};
constexpr std::array<std::pair<ZadodadAdEvent, std::string_view>, 2> kEvents = {{
    {ZadodadAdEvent::impression, "impression"},
    {ZadodadAdEvent::click, "click"},
}};

template <class E, std::size_t N>
std::string_view text_of(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [key, text] : table) {
    if (key == value) return text;
  }
  return {};
}

template <class E, std::size_t N>
std::optional<E> value_of(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) {
  for (const auto& [key, name] : table) {
    if (name == text) return key;
  }
  return std::nullopt;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

support::Result<std::string, support::JsonError> read_uuid(const support::OrderedJson& value) {
  if (!value.is_string()) return support::fail(support::JsonError{support::JsonErrorKind::wrong_type, {}});
  const auto& text = value.get_ref<const std::string&>();
  if (!support::is_uuid(text)) return support::fail(support::JsonError{support::JsonErrorKind::invalid_value, {}});
  return ascii_lower(text);
}

// Tab, line feed, or U+0020 and above outside U+007F..U+009F.
bool is_allowed_character(char32_t cp) {
  if (cp == U'\t' || cp == U'\n') return true;
  if (cp < 0x20) return false;
  return cp < 0x7F || cp > 0x9F;
}

bool valid_characters(std::string_view text, std::size_t max_chars) {
  auto decoded = support::decode_utf8(text);
  if (!decoded || decoded->size() > max_chars) return false;
  for (char32_t cp : *decoded) {
    if (!is_allowed_character(cp)) return false;
  }
  return true;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_local_name(std::string_view host) {
  // "localhost." names the same host as "localhost": one final dot is the
  // root of the name, not part of it.
  if (ends_with(host, ".")) host.remove_suffix(1);
  return host == "localhost" || host == "localhost.localdomain" || ends_with(host, ".localhost") ||
         ends_with(host, ".local") || ends_with(host, ".internal");
}

bool is_refused_ipv4(std::uint32_t address) {
  const auto in = [address](std::uint32_t network, int prefix) {
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    return (address & mask) == network;
  };
  return address == 0 || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) ||
         in(0xA9FE0000, 16) || in(0xE0000000, 4);
}

bool is_refused_ipv6(const std::array<std::uint16_t, 8>& p) {
  const bool first_five_zero = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0;
  // ::ffff:a.b.c.d reaches the IPv4 address a.b.c.d, so it is judged as that.
  if (first_five_zero && p[5] == 0xFFFF) {
    return is_refused_ipv4((std::uint32_t{p[6]} << 16) | p[7]);
  }
  const bool all_but_last_zero = first_five_zero && p[5] == 0 && p[6] == 0;
  if (all_but_last_zero && (p[7] == 0 || p[7] == 1)) return true;  // :: and ::1
  return (p[0] & 0xFE00) == 0xFC00 || (p[0] & 0xFFC0) == 0xFE80 || (p[0] & 0xFF00) == 0xFF00;
}

}  // namespace

std::string_view to_text(ZadodadAdSlot slot) { return text_of(kSlots, slot); }
std::string_view to_text(ZadodadAdLocale locale) { return text_of(kLocales, locale); }
std::string_view to_text(ZadodadAdEvent event) { return text_of(kEvents, event); }
std::optional<ZadodadAdSlot> read_slot(std::string_view text) { return value_of(kSlots, text); }
std::optional<ZadodadAdLocale> read_locale(std::string_view text) { return value_of(kLocales, text); }
std::optional<ZadodadAdEvent> read_event(std::string_view text) { return value_of(kEvents, text); }

support::Result<std::optional<ZadodadAdPromotion>, support::JsonError> read_promotion_reply(std::string_view body) {
  // The strict parser refuses a repeated key and anything after the value
  // but white space.
  auto parsed = support::parse_json_strict(body);
  if (!parsed.ok()) return support::fail(std::move(parsed).error());
  const support::OrderedJson& value = parsed.value();
  if (value.is_null()) return std::optional<ZadodadAdPromotion>();
  ZadodadAdPromotion promotion;
  support::ObjectReader reader(value);
  reader.required("id", promotion.id, read_uuid)
      .optional("deliveryId", promotion.delivery_id, read_uuid)
      .required("partnerName", promotion.partner_name)
      .required("title", promotion.title)
      .required("description", promotion.description)
      .required("imageUrl", promotion.image_url)
      .required("ctaUrl", promotion.cta_url)
      .required("ctaLabel", promotion.cta_label);
  if (auto done = reader.finish_lenient(); !done.ok()) return support::fail(std::move(done).error());
  return std::optional<ZadodadAdPromotion>(std::move(promotion));
}

support::OrderedJson to_json(const ZadodadAdPromotion& promotion) {
  support::OrderedJson out = support::OrderedJson::object();
  out["id"] = promotion.id;
  out["deliveryId"] = promotion.delivery_id ? support::OrderedJson(*promotion.delivery_id) : support::OrderedJson();
  out["partnerName"] = promotion.partner_name;
  out["title"] = promotion.title;
  out["description"] = promotion.description;
  out["imageUrl"] = promotion.image_url;
  out["ctaUrl"] = promotion.cta_url;
  out["ctaLabel"] = promotion.cta_label;
  return out;
}

bool valid_promotion_text(std::string_view text, std::size_t max_chars) {
  return valid_characters(text, max_chars) && !support::trim_white_space(text).empty();
}

bool valid_promotion_description(std::string_view text, std::size_t max_chars) {
  return valid_characters(text, max_chars);
}

std::optional<support::Url> validated_external_https_url(std::string_view text) {
  if (text.size() > kMaxExternalUrlBytes || support::contains_control(text)) return std::nullopt;
  auto url = support::Url::parse(text);
  if (!url || !url->host() || url->host()->kind == support::HostKind::Empty) return std::nullopt;
  if (url->scheme() != "https") return std::nullopt;
  if (url->port() && *url->port() != 443) return std::nullopt;
  if (!url->username().empty() || !url->password().empty()) return std::nullopt;
  const support::Host& host = *url->host();
  switch (host.kind) {
    case support::HostKind::Domain:
    case support::HostKind::Opaque:
      if (is_local_name(host.text)) return std::nullopt;
      break;
    case support::HostKind::Ipv4:
      if (is_refused_ipv4(host.ipv4)) return std::nullopt;
      break;
    case support::HostKind::Ipv6:
      if (is_refused_ipv6(host.ipv6)) return std::nullopt;
      break;
    case support::HostKind::Empty:
      return std::nullopt;
  }
  return url;
}

std::optional<support::Url> valid_promotion(const ZadodadAdPromotion& promotion) {
  auto cta = validated_external_https_url(promotion.cta_url);
  if (!cta) return std::nullopt;
  if (!validated_external_https_url(promotion.image_url)) return std::nullopt;
  if (!valid_promotion_text(promotion.partner_name, kMaxPartnerName)) return std::nullopt;
  if (!valid_promotion_text(promotion.title, kMaxTitle)) return std::nullopt;
  if (!valid_promotion_description(promotion.description, kMaxDescription)) return std::nullopt;
  if (!valid_promotion_text(promotion.cta_label, kMaxCtaLabel)) return std::nullopt;
  return cta;
}

}  // namespace zadodad::ads

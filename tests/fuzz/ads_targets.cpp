// The promotions service's reply and the check of the addresses a promotion
// may load or open.

#include "ads/promotion.hpp"
#include "fuzz/fuzz_target.hpp"
#include "support/json.hpp"
#include "support/unicode.hpp"
#include "support/url.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace {

using zadodad::support::HostKind;
using zadodad::support::Url;

bool is_lower_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// The address ranges the rule names, written by their usual notation.
bool refused_ipv4(std::uint32_t address) {
  const unsigned a = address >> 24, b = (address >> 16) & 0xFF;
  if (address == 0) return true;                                                           // unspecified
  if (a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) return true;  // private
  if (a == 127) return true;                                                               // loopback
  if (a == 169 && b == 254) return true;                                                   // link-local
  return a >= 224 && a <= 239;                                                             // multicast
}

bool refused_ipv6(const std::array<std::uint16_t, 8>& p) {
  bool zero_prefix = true;
  for (int i = 0; i < 5; ++i) zero_prefix = zero_prefix && p[i] == 0;
  if (zero_prefix && p[5] == 0xFFFF) return refused_ipv4((std::uint32_t{p[6]} << 16) | p[7]);  // mapped
  if (zero_prefix && p[5] == 0 && p[6] == 0 && p[7] <= 1) return true;                         // unspecified, loopback
  return p[0] >= 0xFC00 && p[0] <= 0xFDFF   ? true                                             // unique local
         : p[0] >= 0xFE80 && p[0] <= 0xFEBF ? true                                             // link-local
                                            : p[0] >= 0xFF00;                                  // multicast
}

bool local_name(std::string host) {
  if (!host.empty() && host.back() == '.') host.pop_back();
  const auto under = [&host](std::string_view zone) {
    return host.size() > zone.size() && host.ends_with(zone) && host[host.size() - zone.size() - 1] == '.';
  };
  return host == "localhost" || host == "localhost.localdomain" || under("localhost") || under("local") ||
         under("internal");
}

bool has_control_byte(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

// A reply reads exactly when it is null or an object with the promotion's
// members; written as the interface receives it, it reads the same.
ZADODAD_FUZZ_TARGET(ads, promotion_reply) {
  const auto reply = zadodad::ads::read_promotion_reply(input);
  if (!reply.ok()) return;
  const auto parsed = zadodad::support::parse_json_strict(input);
  ZADODAD_FUZZ_CHECK(parsed.ok());
  if (!reply.value()) {
    ZADODAD_FUZZ_CHECK(parsed.value().is_null());
    return;
  }
  const auto& promotion = *reply.value();
  ZADODAD_FUZZ_CHECK(is_lower_uuid(promotion.id));
  ZADODAD_FUZZ_CHECK(!promotion.delivery_id || is_lower_uuid(*promotion.delivery_id));
  ZADODAD_FUZZ_CHECK(parsed.value().at("ctaUrl") == promotion.cta_url);
  ZADODAD_FUZZ_CHECK(parsed.value().at("title") == promotion.title);
  const auto written = zadodad::support::write_json_compact(zadodad::ads::to_json(promotion));
  if (!written.ok()) return;
  const auto again = zadodad::ads::read_promotion_reply(written.value());
  ZADODAD_FUZZ_CHECK(again.ok() && again.value() && *again.value() == promotion);
  // The checks of a kept promotion give the call-to-action address.
  if (const auto cta = zadodad::ads::valid_promotion(promotion)) {
    ZADODAD_FUZZ_CHECK(zadodad::ads::validated_external_https_url(promotion.cta_url) == cta);
    ZADODAD_FUZZ_CHECK(zadodad::ads::validated_external_https_url(promotion.image_url).has_value());
  }
}

// What passes is exactly what the rule admits, judged on the URL parser's
// reading: at most 2,048 bytes without controls, https on port 443 without
// user information, and a host that is neither a local name nor an address
// of the refused ranges (a mapped IPv6 address judged by its IPv4 one).
ZADODAD_FUZZ_TARGET(ads, promotion_url) {
  const auto checked = zadodad::ads::validated_external_https_url(input);
  const auto url = Url::parse(input);
  bool admitted = input.size() <= zadodad::ads::kMaxExternalUrlBytes && !has_control_byte(input) && url &&
                  url->scheme() == "https" && (!url->port() || *url->port() == 443) && url->username().empty() &&
                  url->password().empty() && url->host();
  if (admitted) {
    const auto& host = *url->host();
    switch (host.kind) {
      case HostKind::Domain:
        admitted = !local_name(host.text);
        break;
      case HostKind::Ipv4:
        admitted = !refused_ipv4(host.ipv4);
        break;
      case HostKind::Ipv6:
        admitted = !refused_ipv6(host.ipv6);
        break;
      default:
        admitted = false;
    }
  }
  if (checked) ZADODAD_FUZZ_CHECK(admitted);
  // C1 controls are refused too; they are not bytes below 0x20.
  if (admitted && !zadodad::support::contains_control(input)) ZADODAD_FUZZ_CHECK(checked.has_value());
  if (!checked) return;
  ZADODAD_FUZZ_CHECK(*checked == *url);
  // Its own serialisation passes as the same address, while percent-encoding
  // has not grown it past the limit (which is on the text as given).
  if (checked->href().size() > zadodad::ads::kMaxExternalUrlBytes) return;
  const auto again = zadodad::ads::validated_external_https_url(checked->href());
  ZADODAD_FUZZ_CHECK(again && again->href() == checked->href());
}

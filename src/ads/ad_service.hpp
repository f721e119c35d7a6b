#pragma once

// The promotion service kept in the shared runtime. It fetches a promotion
// for a slot from the promotions service, checks it, and remembers the
// promotion's call-to-action address and its delivery for 20 minutes, so
// that the app opens only an address it received and tested itself, and
// reports each event of a delivery at most once. Copies share one HTTP
// client and one cache; nothing of the cache is written to disk.
//
// The cache lock is held only for map work, never across a request. A lock
// left poisoned (a holder unwound by an exception) makes fetch answer none
// after its request, track send nothing, and lookups find nothing.

#include "ads/promotion.hpp"
#include "http/client.hpp"
#include "runtime/asio.hpp"
#include "runtime/clock.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zadodad::ads {

// Every promotions request: one whole-request limit, no redirects.
inline constexpr std::chrono::seconds kPromotionTimeout{5};
// A fetch reply larger than this answers none; a promotion is far smaller.
inline constexpr std::size_t kMaxPromotionReplyBytes = 1024 * 1024;
// How long a fetched promotion stays openable and reportable.
inline constexpr std::chrono::seconds kPromotionLifetime{1200};
// Entries each map of the cache holds at most.
inline constexpr std::size_t kMaxCachedPromotions = 128;

inline constexpr std::string_view kClientUnavailable = "The promotions client could not be created";

inline constexpr std::string_view kAdSlotPath = "/v1/public/promotions/ad-slot";
inline constexpr std::string_view kEventPathPrefix = "/v1/public/promotions/";

struct CachedCta {
  support::Url url;  // the checked call-to-action address, parsed
  runtime::TimePoint expires_at;
};

struct AdServiceOptions {
  // Tests shorten it; the app always uses kPromotionTimeout.
  std::chrono::milliseconds timeout = kPromotionTimeout;
  // None: the steady clock.
  std::shared_ptr<runtime::Clock> clock;
};

// The slot key sent for a slot: its name for the first occurrence (none),
// the name and ":2" for the second; nothing for any other occurrence.
std::optional<std::string> slot_key(ZadodadAdSlot slot, std::optional<std::uint8_t> occurrence);

class AdService {
 public:
  // `api_base` is the promotions service's https origin. Fails with
  // kClientUnavailable when there is no HTTP client.
  static support::Result<AdService, std::string> create(std::shared_ptr<http::HttpClient> client, std::string api_base,
                                                        AdServiceOptions options = {});

  // A checked promotion for the slot, or none for any failure (no request
  // at all for an occurrence other than none or 2).
  runtime::Awaitable<std::optional<ZadodadAdPromotion>> fetch(ZadodadAdSlot slot,
                                                              std::optional<std::uint8_t> occurrence,
                                                              ZadodadAdLocale locale) const;

  // Reports the event of a remembered delivery once: claimed before it is
  // sent, given back when the report fails. Nothing is sent without a
  // delivery id, for an unknown or expired delivery, or for an event
  // already claimed.
  runtime::Awaitable<void> track(std::string promotion_id, std::optional<std::string> delivery_id,
                                 ZadodadAdEvent event) const;

  // Ids are UUID text in any case. False when the cache lock is poisoned.
  bool remember_promotion(std::string_view promotion_id, const std::optional<std::string>& delivery_id,
                          CachedCta cta) const;
  // True when the event was newly marked for a live delivery.
  bool claim_delivery_event(std::string_view promotion_id, std::string_view delivery_id, ZadodadAdEvent event) const;
  void release_delivery_event(std::string_view promotion_id, std::string_view delivery_id, ZadodadAdEvent event) const;
  // The live call-to-action address of the promotion, or none.
  std::optional<support::Url> cta_url(std::string_view promotion_id) const;

  const std::string& api_base() const;
  runtime::Clock& clock() const;

 private:
  struct Inner;
  explicit AdService(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace zadodad::ads

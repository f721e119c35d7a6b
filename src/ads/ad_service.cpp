#include "ads/ad_service.hpp"

#include "support/poisonable_mutex.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>

namespace zadodad::ads {

namespace {

struct CachedDelivery {
  runtime::TimePoint expires_at;
  std::set<ZadodadAdEvent> reported;
};

// The remembered promotions; guarded by AdService::Inner::lock.
struct FetchedAds {
  std::map<std::string, CachedCta, std::less<>> ctas;
  std::map<std::pair<std::string, std::string>, CachedDelivery> deliveries;

  void purge(runtime::TimePoint now) {
    std::erase_if(ctas, [now](const auto& entry) { return now >= entry.second.expires_at; });
    std::erase_if(deliveries, [now](const auto& entry) { return now >= entry.second.expires_at; });
  }
};

// Makes room for one new key: drops the entry that expires first once the
// map is full.
template <class Map>
void evict_for_new_entry(Map& map) {
  if (map.size() < kMaxCachedPromotions) return;
  auto earliest = std::min_element(
      map.begin(), map.end(), [](const auto& a, const auto& b) { return a.second.expires_at < b.second.expires_at; });
  if (earliest != map.end()) map.erase(earliest);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

struct AdService::Inner {
  std::shared_ptr<http::HttpClient> client;
  std::string api_base;
  std::chrono::milliseconds timeout;
  std::shared_ptr<runtime::Clock> clock;
  support::PoisonableMutex lock;
  FetchedAds cache;

  // `path` is absolute, so it replaces any path the base has. Nothing when
  // the address cannot be formed.
  std::optional<std::string> api_url(std::string_view path, const support::FormPairs& query) const {
    auto url = support::Url::parse(std::string(path) + "?" + support::serialize_form_urlencoded(query), api_base);
    if (!url) return std::nullopt;
    return url->href();
  }

  http::Request request(std::string method, std::string url) const {
    http::Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.timeout = timeout;
    return request;
  }
};

std::optional<std::string> slot_key(ZadodadAdSlot slot, std::optional<std::uint8_t> occurrence) {
  if (!occurrence) return std::string(to_text(slot));
  if (*occurrence == 2) return std::string(to_text(slot)) + ":2";
  return std::nullopt;
}

support::Result<AdService, std::string> AdService::create(std::shared_ptr<http::HttpClient> client,
                                                          std::string api_base, AdServiceOptions options) {
  if (!client) return support::fail(std::string(kClientUnavailable));
  auto inner = std::make_shared<Inner>();
  inner->client = std::move(client);
  inner->api_base = std::move(api_base);
  inner->timeout = options.timeout;
  inner->clock = options.clock ? std::move(options.clock) : runtime::steady_clock();
  return AdService(std::move(inner));
}

const std::string& AdService::api_base() const { return inner_->api_base; }
runtime::Clock& AdService::clock() const { return *inner_->clock; }

runtime::Awaitable<std::optional<ZadodadAdPromotion>> AdService::fetch(ZadodadAdSlot slot,
                                                                       std::optional<std::uint8_t> occurrence,
                                                                       ZadodadAdLocale locale) const {
  auto key = slot_key(slot, occurrence);
  if (!key) co_return std::nullopt;
  auto url = inner_->api_url(
      kAdSlotPath, {{"application", "zadodad"}, {"slot", std::move(*key)}, {"locale", std::string(to_text(locale))}});
  if (!url) co_return std::nullopt;
  http::Request request = inner_->request("GET", std::move(*url));
  request.max_body_bytes = kMaxPromotionReplyBytes;
  // Named before the await (see http::Request).
  auto client = inner_->client;
  http::Outcome outcome = co_await client->send(std::move(request));
  if (!outcome.ok() || !is_success(outcome->status)) co_return std::nullopt;

  auto read = read_promotion_reply(outcome->body);
  if (!read.ok() || !read.value()) co_return std::nullopt;
  ZadodadAdPromotion promotion = std::move(*read.value());
  auto cta = valid_promotion(promotion);
  if (!cta) co_return std::nullopt;
  CachedCta cached{std::move(*cta), inner_->clock->now() + kPromotionLifetime};
  if (!remember_promotion(promotion.id, promotion.delivery_id, std::move(cached))) co_return std::nullopt;
  co_return promotion;
}

runtime::Awaitable<void> AdService::track(std::string promotion_id, std::optional<std::string> delivery_id,
                                          ZadodadAdEvent event) const {
  if (!delivery_id) co_return;
  const std::string promotion = ascii_lower(promotion_id);
  const std::string delivery = ascii_lower(*delivery_id);
  if (!claim_delivery_event(promotion, delivery, event)) co_return;

  auto url = inner_->api_url(std::string(kEventPathPrefix) + promotion + "/" + std::string(to_text(event)),
                             {{"deliveryId", delivery}});
  if (!url) {
    release_delivery_event(promotion, delivery, event);
    co_return;
  }
  http::Request request = inner_->request("POST", std::move(*url));
  // Nothing to send, but framed as such ("Content-Length: 0"), as servers
  // expect of a POST.
  request.body = std::string();
  auto client = inner_->client;
  bool accepted = false;
  try {
    http::Outcome outcome = co_await client->send(std::move(request));
    accepted = outcome.ok() && is_success(outcome->status);
  } catch (...) {
    // The task was cancelled mid-request: the report may not have arrived.
    release_delivery_event(promotion, delivery, event);
    throw;
  }
  if (!accepted) release_delivery_event(promotion, delivery, event);
}

bool AdService::remember_promotion(std::string_view promotion_id, const std::optional<std::string>& delivery_id,
                                   CachedCta cta) const {
  const std::string promotion = ascii_lower(promotion_id);
  auto guard = inner_->lock.lock();
  if (!guard) return false;
  FetchedAds& cache = inner_->cache;
  const runtime::TimePoint now = inner_->clock->now();
  cache.purge(now);

  const runtime::TimePoint expires_at = now + kPromotionLifetime;
  if (cache.ctas.find(promotion) == cache.ctas.end()) evict_for_new_entry(cache.ctas);
  cache.ctas.insert_or_assign(promotion, std::move(cta));

  if (delivery_id) {
    auto key = std::make_pair(promotion, ascii_lower(*delivery_id));
    auto found = cache.deliveries.find(key);
    if (found != cache.deliveries.end()) {
      // Renewed; the events already reported stay reported.
      found->second.expires_at = expires_at;
    } else {
      evict_for_new_entry(cache.deliveries);
      cache.deliveries.emplace(std::move(key), CachedDelivery{expires_at, {}});
    }
  }
  return true;
}

bool AdService::claim_delivery_event(std::string_view promotion_id, std::string_view delivery_id,
                                     ZadodadAdEvent event) const {
  auto key = std::make_pair(ascii_lower(promotion_id), ascii_lower(delivery_id));
  auto guard = inner_->lock.lock();
  if (!guard) return false;
  FetchedAds& cache = inner_->cache;
  cache.purge(inner_->clock->now());
  auto found = cache.deliveries.find(key);
  if (found == cache.deliveries.end()) return false;
  return found->second.reported.insert(event).second;
}

void AdService::release_delivery_event(std::string_view promotion_id, std::string_view delivery_id,
                                       ZadodadAdEvent event) const {
  auto key = std::make_pair(ascii_lower(promotion_id), ascii_lower(delivery_id));
  auto guard = inner_->lock.lock();
  if (!guard) return;
  auto found = inner_->cache.deliveries.find(key);
  if (found != inner_->cache.deliveries.end()) found->second.reported.erase(event);
}

std::optional<support::Url> AdService::cta_url(std::string_view promotion_id) const {
  const std::string promotion = ascii_lower(promotion_id);
  auto guard = inner_->lock.lock();
  if (!guard) return std::nullopt;
  FetchedAds& cache = inner_->cache;
  cache.purge(inner_->clock->now());
  auto found = cache.ctas.find(promotion);
  if (found == cache.ctas.end()) return std::nullopt;
  return found->second.url;
}

}  // namespace zadodad::ads

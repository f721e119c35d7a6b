#pragma once

// The promotion service kept in the shared runtime: the promotions
// service's address and its own HTTP client. Copies share it. Fetching and
// reporting promotions are built on top of this.

#include "http/client.hpp"
#include "support/result.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace zadodad::ads {

// Every promotions request: one whole-request limit, no redirects.
inline constexpr std::chrono::seconds kPromotionTimeout{5};
inline constexpr std::string_view kClientUnavailable = "The promotions client could not be created";

class AdService {
 public:
  // Fails with kClientUnavailable when there is no HTTP client.
  static support::Result<AdService, std::string> create(std::shared_ptr<http::HttpClient> client, std::string api_base);

  const std::string& api_base() const;
  const std::shared_ptr<http::HttpClient>& client() const;

 private:
  struct Inner;
  explicit AdService(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace zadodad::ads

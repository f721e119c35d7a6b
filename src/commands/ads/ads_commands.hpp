#pragma once

// Opening a promotion's call-to-action address: only an address the app
// fetched and checked itself within the promotion's lifetime, looked up by
// the promotion's id. The interface never passes an address.

#include "ads/ad_service.hpp"
#include "shell/opener.hpp"
#include "support/result.hpp"

#include <string>
#include <string_view>

namespace zadodad::commands::ads {

inline constexpr std::string_view kPromotionUnavailable = "promotion.error.unavailable";
inline constexpr std::string_view kPromotionOpenFailed = "promotion.error.openFailed";

// Fails with kPromotionUnavailable when no live address is remembered for
// the promotion, kPromotionOpenFailed when the opener fails. Reports no
// click (clicks go through track).
support::Result<void, std::string> open_zadodad_ad(const zadodad::ads::AdService& service,
                                                   std::string_view promotion_id, shell::Opener& opener);

}  // namespace zadodad::commands::ads

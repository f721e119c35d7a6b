// The promotion commands. Fetching and reporting never fail: whatever goes
// wrong answers null. Only opening reports its failures.
#include "commands/ads/ads_commands.hpp"

#include "commands/areas.hpp"
#include "app_runtime/app_runtime.hpp"

namespace zadodad::commands {

namespace ads {

support::Result<void, std::string> open_zadodad_ad(const zadodad::ads::AdService& service,
                                                   std::string_view promotion_id, shell::Opener& opener) {
  auto url = service.cta_url(promotion_id);
  if (!url) return support::fail(std::string(kPromotionUnavailable));
  if (opener.open_url(url->href())) return support::fail(std::string(kPromotionOpenFailed));
  return {};
}

}  // namespace ads

namespace {

namespace promotions = zadodad::ads;

std::optional<promotions::AdService> service_of(const CommandContext& context) {
  auto runtime = context.app.try_state<app_runtime::AppRuntime>();
  if (!runtime) return std::nullopt;
  return runtime->ads;
}

runtime::Awaitable<CommandResult> fetch_zadodad_ad(CommandContext context) {
  auto service = service_of(context);
  auto slot = promotions::read_slot(context.args.text("slot"));
  auto locale = promotions::read_locale(context.args.text("locale"));
  if (!service || !slot || !locale) co_return support::OrderedJson(nullptr);
  std::optional<std::uint8_t> occurrence;
  if (const auto& value = context.args.value("occurrence"); !value.is_null()) {
    auto read = support::read_integer<std::uint8_t>(value);
    if (!read.ok()) co_return support::OrderedJson(nullptr);
    occurrence = read.value();
  }
  auto promotion = co_await service->fetch(*slot, occurrence, *locale);
  if (!promotion) co_return support::OrderedJson(nullptr);
  co_return promotions::to_json(*promotion);
}

runtime::Awaitable<CommandResult> track_zadodad_ad(CommandContext context) {
  auto service = service_of(context);
  auto event = promotions::read_event(context.args.text("event"));
  if (service && event) {
    co_await service->track(context.args.text("promotionId"), context.args.optional_text("deliveryId"), *event);
  }
  co_return support::OrderedJson(nullptr);
}

}  // namespace

void register_ads_commands(BodyRegistry& bodies) {
  bodies.add_task("fetch_zadodad_ad", &fetch_zadodad_ad);
  bodies.add_task("track_zadodad_ad", &track_zadodad_ad);
  bodies.add_main_thread("open_zadodad_ad", [](CommandContext& context) -> CommandResult {
    auto service = service_of(context);
    if (!service) return unexpected();
    auto opened = ads::open_zadodad_ad(*service, context.args.text("promotionId"), context.app.opener());
    if (!opened.ok()) return support::fail(std::move(opened).error());
    return support::OrderedJson(nullptr);
  });
}

}  // namespace zadodad::commands

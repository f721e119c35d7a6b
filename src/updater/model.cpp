#include "updater/model.hpp"

namespace zadodad::updater {

support::OrderedJson to_json(const UpdateAvailable& update) {
  support::OrderedJson out = support::OrderedJson::object();
  out["version"] = update.version;
  out["notes"] = update.notes ? support::OrderedJson(*update.notes) : support::OrderedJson(nullptr);
  out["publishedAt"] = update.published_at ? support::OrderedJson(*update.published_at) : support::OrderedJson(nullptr);
  return out;
}

}  // namespace zadodad::updater

// The invoke gate's decision table: the calling page first, then the
// agreement.
#include <gtest/gtest.h>

#include "commands/gate.hpp"
#include "commands/table.hpp"

namespace {

using namespace zadodad::commands;
using zadodad::support::Result;

// Checks the order in which check_invoke makes its decisions. The calling page is judged first,
// through the OriginTrust that FakeDelivery builds from prefix tests and its set of allowed pages.
// An untrusted page is refused with kUntrustedOrigin before the agreement is consulted. Commands
// on the agreement allow-list then pass without reading it, and any other command reads the
// agreement afresh on each call. A read of false gives kAgreementRequired, and a failed read gives
// its own error key. FakeAgreement counts reads so tests can see which path was taken.
const std::string kInternal = "zadodad-app://localhost/index.html";
const std::string kSelected =
    "https://zadodad.dirozuvo.com/releases/0123456789abcdef0123456789abcdef01234567/index.html";
// Another release under the same prefix. It passes the remote-app test but fails
// allows_navigation, which accepts only the selected release.
const std::string kOtherRelease =
    "https://zadodad.dirozuvo.com/releases/89abcdef0123456789abcdef0123456789abcdef/index.html";

// Delivery as the gate sees it: one selected release, or none registered.
struct FakeDelivery {
  bool registered = true;
  std::optional<std::string> selected = kSelected;

  OriginTrust trust() const {
    OriginTrust trust;
    trust.is_internal_frontend_url = [](std::string_view url) { return url.rfind("zadodad-app://localhost/", 0) == 0; };
    trust.is_remote_app_url = [](std::string_view url) {
      return url.rfind("https://zadodad.dirozuvo.com/releases/", 0) == 0;
    };
    // Returning nullopt when delivery is not registered is what makes even the internal page
    // untrusted. The lambda captures this, so the FakeDelivery must outlive any trust built from
    // it.
    trust.allows_navigation = [this](std::string_view url) -> std::optional<bool> {
      if (!registered) return std::nullopt;
      return url.rfind("zadodad-app://localhost/", 0) == 0 || (selected && url == *selected);
    };
    return trust;
  }
};

struct FakeAgreement {
  Result<bool, std::string> answer = true;
  int reads = 0;
  // Each call of the returned check counts one read and returns the current answer, so changing
  // answer between calls changes what the gate sees.
  AgreementCheck check() {
    return [this] {
      ++reads;
      return answer;
    };
  }
};

// Adds a name outside the table to show that an unknown command is judged like any other: refused
// from an untrusted page, passed on after acceptance.
std::vector<std::string> every_name() {
  std::vector<std::string> names = command_names();
  names.push_back("no_such_command");
  return names;
}

TEST(InvokeGate, AnUntrustedPageIsRefusedWhateverTheCommand) {
  FakeDelivery delivery;
  FakeAgreement agreement;
  const std::vector<std::pair<std::string, std::optional<std::string>>> pages = {
      {"unknown address", std::nullopt},
      {"another site", "https://elsewhere.test/index.html"},
      {"the remote host outside the releases", "https://zadodad.dirozuvo.com/channels/stable.json"},
      {"a release that is not the selected one", kOtherRelease},
      {"a file page", "file:///tmp/index.html"},
  };
  for (const auto& [what, page] : pages) {
    for (const auto& name : every_name()) {
      EXPECT_EQ(check_invoke(name, page, delivery.trust(), agreement.check()), std::string(kUntrustedOrigin))
          << what << ": " << name;
    }
  }
  // Zero reads show that the origin check ends the decision before the agreement is looked at.
  EXPECT_EQ(agreement.reads, 0);
}

TEST(InvokeGate, WithoutTheDeliveryStateNoPageIsTrusted) {
  FakeDelivery delivery;
  delivery.registered = false;
  FakeAgreement agreement;
  for (const auto& page : {kInternal, kSelected}) {
    EXPECT_EQ(check_invoke("close_application", page, delivery.trust(), agreement.check()),
              std::string(kUntrustedOrigin));
  }
}

TEST(InvokeGate, BeforeAcceptanceOnlyTheAllowListRuns) {
  FakeDelivery delivery;
  FakeAgreement agreement;
  agreement.answer = false;
  for (const auto& page : {kInternal, kSelected}) {
    SCOPED_TRACE(page);
    for (const char* allowed : {"export_archive_backup", "get_default_folder", "get_agreement_state",
                                "accept_agreement", "close_application", "prepare_frontend"}) {
      EXPECT_EQ(check_invoke(allowed, page, delivery.trust(), agreement.check()), std::nullopt) << allowed;
    }
    EXPECT_EQ(agreement.reads, 0) << "the allow-list never reads the agreement";
    for (const char* refused : {"pick_default_folder", "get_app_state", "sidecar_request", "Close_application"}) {
      EXPECT_EQ(check_invoke(refused, page, delivery.trust(), agreement.check()), std::string(kAgreementRequired))
          << refused;
    }
    // Four refused names cost one read each. reads is reset so the second page counts from zero.
    EXPECT_EQ(agreement.reads, 4) << "read afresh on every call";
    agreement.reads = 0;
  }
}

TEST(InvokeGate, AnUnreadableAgreementRefusesWithItsOwnKey) {
  FakeDelivery delivery;
  FakeAgreement agreement;
  agreement.answer = zadodad::support::fail(std::string("agreement.error.invalid"));
  EXPECT_EQ(check_invoke("get_app_state", kInternal, delivery.trust(), agreement.check()),
            std::string("agreement.error.invalid"));
  // An allow-listed command still passes because it never reads the failing agreement.
  EXPECT_EQ(check_invoke("get_default_folder", kInternal, delivery.trust(), agreement.check()), std::nullopt);
}

TEST(InvokeGate, AfterAcceptanceEveryCommandReachesTheRouter) {
  FakeDelivery delivery;
  FakeAgreement agreement;
  for (const auto& name : every_name()) {
    EXPECT_EQ(check_invoke(name, kInternal, delivery.trust(), agreement.check()), std::nullopt) << name;
    EXPECT_EQ(check_invoke(name, kSelected, delivery.trust(), agreement.check()), std::nullopt) << name;
  }
}

TEST(AgreementAllowList, ExactlyTheFifteenNamesCaseSensitive) {
  const char* allowed[] = {
      "frontend_ready",           "prepare_frontend",           "recover_frontend",
      "get_frontend_context",     "read_frontend_presentation", "write_frontend_presentation",
      "get_agreement_state",      "accept_agreement",           "open_agreement_link",
      "close_application",        "get_app_preferences",        "set_app_preferences",
      "set_settings_menu_locale", "get_default_folder",         "export_archive_backup",
  };
  for (const char* name : allowed) EXPECT_TRUE(is_agreement_command_allowed(name)) << name;

  // Matching is exact, so case changes, surrounding spaces, prefixes, extensions, the empty name
  // and a trailing NUL are all refused. The NUL case is built with an explicit length of 18,
  // because a C string would end at the NUL.
  const std::string refused[] = {
      "Frontend_ready",
      "GET_APP_PREFERENCES",
      "accept_agreement ",
      " accept_agreement",
      std::string("close_application\0", 18),
      "get_agreement",
      "get_agreement_states",
      "",
      // Near neighbours that must wait for acceptance.
      "pick_default_folder",
      "reset_default_folder",
      "open_default_folder",
      "import_archive_backup",
      "preview_archive_backup_import",
      "get_first_use_tour_state",
      "sidecar_request",
      "begin_provider_connect",
  };
  for (const auto& name : refused) EXPECT_FALSE(is_agreement_command_allowed(name)) << name;
}

}  // namespace

#include <gtest/gtest.h>

#include "shell/permissions.hpp"

namespace {

using zadodad::shell::Grant;
using zadodad::shell::is_local_page;
using zadodad::shell::PermissionTable;
using zadodad::shell::RemotePattern;

// Whether a page is the shell's own, and the origin a document on it must
// report before its calls are judged by its address.
TEST(PagePermissions, OnlyTheShellsOwnOriginIsLocal) {
  struct Case {
    const char* url;
    bool local;
    const char* origin;  // nullptr: no page that can hold rights
  };
  const Case cases[] = {
      {"zadodad-app://localhost/index.html", true, "zadodad-app://localhost"},
      {"zadodad-app://localhost/", true, "zadodad-app://localhost"},
      // The asset scheme's host is opaque: compared as written, never folded.
      {"zadodad-app://LOCALHOST/index.html", false, "zadodad-app://LOCALHOST"},
      {"zadodad-app://locaLhost/index.html", false, "zadodad-app://locaLhost"},
      // A port is part of the origin; only the table decides its rights.
      {"zadodad-app://localhost:1234/index.html", false, "zadodad-app://localhost:1234"},
      {"https://127.0.0.1:4443/releases/a/index.html", false, "https://127.0.0.1:4443"},
      {"https://127.0.0.1:0443/releases/a/index.html", false, nullptr},
      {"zadodad-app://user@localhost/index.html", false, nullptr},
      {"zadodad-app://other/index.html", false, "zadodad-app://other"},
      {"http://zadodad-app.localhost/index.html", false, "http://zadodad-app.localhost"},
      {"http://localhost/index.html", false, "http://localhost"},
      {"https://releases.example.com/releases/a/index.html?x#y", false, "https://releases.example.com"},
      {"file:///index.html", false, nullptr},
      {"", false, nullptr},
      {"about:blank", false, nullptr},
      {"zadodad-app://localhost\\@evil/", false, nullptr},
      // Forms a URL parser would repair are refused, not judged by the repair.
      {"https://releases.example.com:443/releases/a/index.html", false, nullptr},
      {"HTTPS://releases.example.com/releases/a/index.html", false, nullptr},
      {"zadodad-app://local\thost/index.html", false, nullptr},
      {"zadodad-app://localhost/a b", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_local_page(c.url), c.local);
    EXPECT_EQ(zadodad::shell::page_origin(c.url), c.origin ? std::optional<std::string>(c.origin) : std::nullopt);
  }
}

TEST(PagePermissions, RemotePatternMatchesOnlyTheHostAndPrefix) {
  auto pattern = RemotePattern::parse("https://Releases.Example.com/releases/*");
  ASSERT_TRUE(pattern.has_value());
  struct Case {
    const char* url;
    bool match;
  };
  const Case cases[] = {
      {"https://releases.example.com/releases/abc/index.html", true},
      {"https://releases.example.com/releases/", true},
      {"https://releases.example.com/releases/abc/index.html?x=1#/archive", true},
      {"https://releases.example.com/releases", false},
      {"https://releases.example.com/releasesX/abc", false},
      {"https://releases.example.com/other/releases/abc", false},
      {"http://releases.example.com/releases/abc", false},
      {"https://releases.example.com:8443/releases/abc", false},
      {"https://user:pw@releases.example.com/releases/abc", false},
      {"https://releases.example.com.evil.test/releases/abc", false},
      {"https://evil.test/releases/abc", false},
      {"https://evil.test/x?https://releases.example.com/releases/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(pattern->matches(c.url), c.match);
  }
  for (const char* bad : {"http://h/releases/*", "https://h/releases/", "https:///x/*", "https://h:/r/*",
                          "https://h:x/r/*", "https://:1/r/*", "https://h/a*b/*"}) {
    EXPECT_FALSE(RemotePattern::parse(bad).has_value()) << bad;
  }
}

TEST(PagePermissions, RemotePatternWithAPortMatchesOnlyThatPort) {
  auto pattern = RemotePattern::parse("https://127.0.0.1:4443/releases/*");
  ASSERT_TRUE(pattern.has_value());
  EXPECT_TRUE(pattern->matches("https://127.0.0.1:4443/releases/abc/index.html"));
  EXPECT_FALSE(pattern->matches("https://127.0.0.1/releases/abc/index.html"));
  EXPECT_FALSE(pattern->matches("https://127.0.0.1:4444/releases/abc/index.html"));
  EXPECT_FALSE(pattern->matches("https://127.0.0.1:4443/other/abc"));
}

TEST(PagePermissions, AGrantNeedsTheCommandTheWindowAndTheContext) {
  Grant local;
  local.commands = {"a"};
  local.windows = {"main"};
  local.local = true;
  Grant remote;
  remote.commands = {"b"};
  remote.windows = {"main"};
  remote.remote.push_back(*RemotePattern::parse("https://h.test/r/*"));
  PermissionTable table{{local, remote}};
  EXPECT_TRUE(table.allows("a", "main", "zadodad-app://localhost/index.html"));
  EXPECT_FALSE(table.allows("a", "main", "https://h.test/r/x"));  // local grant only
  EXPECT_TRUE(table.allows("b", "main", "https://h.test/r/x"));
  EXPECT_FALSE(table.allows("b", "main", "zadodad-app://localhost/"));  // remote grant only
  EXPECT_FALSE(table.allows("a", "other", "zadodad-app://localhost/"));
  EXPECT_FALSE(table.allows("A", "main", "zadodad-app://localhost/"));
  EXPECT_FALSE(table.allows("c", "main", "zadodad-app://localhost/"));
}

}  // namespace

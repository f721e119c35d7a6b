// Which addresses open_original hands to the opener, in which form, and
// what it answers; through a recording opener, never the desktop's.
#include "commands/originals/original_post.hpp"

#include "commands/headless_app.hpp"
#include "commands/router.hpp"
#include "runtime/runtime.hpp"
#include "shell/opener.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zadodad::commands::originals {
namespace {

// Records each address or folder path in `opened`, in call order, and answers each call with
// `failure`. `failure` is nullopt unless a test sets it, so by default every open succeeds and
// nothing reaches the desktop.
class RecordingOpener final : public shell::Opener {
 public:
  std::optional<std::string> open_url(const std::string& url) override {
    opened.push_back(url);
    return failure;
  }
  std::optional<std::string> open_folder(const std::filesystem::path& folder) override {
    opened.push_back(folder.string());
    return failure;
  }
  // This is the only evidence of what crossed to the opener. expect_refused requires it to be
  // empty, and expect_opened requires exactly one entry.
  std::vector<std::string> opened;
  std::optional<std::string> failure;
};

// What open_original answered and what reached the opener.
struct Outcome {
  std::optional<std::string> error;
  std::vector<std::string> opened;
};

// Runs open_original against the compiled host list with a fresh recorder. The result is folded
// into an Outcome: error is nullopt on success and otherwise holds the error text.
Outcome open(const std::string& url) {
  RecordingOpener opener;
  auto result = open_original(url, original_post_hosts(), opener);
  return {result.ok() ? std::nullopt : std::optional<std::string>(result.error()), opener.opened};
}

// A refusal must answer kInvalidOriginal and also leave `opened` empty, so validation finishes
// before anything is handed over.
void expect_refused(const std::string& url, const std::string& why) {
  SCOPED_TRACE(why);
  const Outcome outcome = open(url);
  EXPECT_EQ(outcome.error, std::string(kInvalidOriginal));
  EXPECT_TRUE(outcome.opened.empty());
}

// `as` can differ from `url` because the opener receives the parser's normalised form, not the
// caller's text.
void expect_opened(const std::string& url, const std::string& as, const std::string& why) {
  SCOPED_TRACE(why);
  const Outcome outcome = open(url);
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.opened, std::vector<std::string>{as});
}

// An address on an accepted host padded to exactly `bytes` bytes.
std::string address_of_bytes(std::size_t bytes) {
  // The prefix is 38 bytes, so `bytes` must be at least 38 or the subtraction wraps around. For
  // 2048 the code appends 2010 'a' characters.
  std::string url = "https://www.threads.net/@someone/post/";
  url.append(bytes - url.size(), 'a');
  return url;
}

TEST(OriginalPostHosts, CompiledListHoldsBothPlatformsWithAndWithoutWww) {
  const std::vector<std::string_view> hosts(original_post_hosts().begin(), original_post_hosts().end());
  EXPECT_EQ(hosts, (std::vector<std::string_view>{"instagram.com", "www.instagram.com", "threads.net",
                                                  "www.threads.net", "threads.com", "www.threads.com"}));
}

TEST(OriginalPostHosts, ReadsEveryPlatformInOrderAndRefusesOtherShapes) {
  // Platforms are flattened in document order ("b" before "a"), not sorted. The loop below covers
  // the shapes that are refused: a top-level array, a string instead of an array, a non-string
  // element, an empty host, a repeated key, and truncated text.
  auto read = read_original_post_hosts(R"({"b": ["b.com", "www.b.com"], "a": ["a.net"]})");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), (std::vector<std::string>{"b.com", "www.b.com", "a.net"}));
  for (std::string_view text : {R"(["a.com"])", R"({"a": "a.com"})", R"({"a": ["a.com", 1]})", R"({"a": [""]})",
                                R"({"a": ["a.com"], "a": ["b.com"]})", "{"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_original_post_hosts(text).ok());
  }
}

TEST(OpenOriginal, EveryAcceptedHostOpensAndNoOtherDoes) {
  // Each compiled host opens unchanged. The refusals that follow show that the whole host must
  // match exactly, with no other subdomain, no trailing dot and no suffix.
  for (std::string_view host : original_post_hosts()) {
    const std::string url = "https://" + std::string(host) + "/p/abc";
    expect_opened(url, url, url);
  }
  expect_refused("https://m.threads.net/@a/post/1", "another subdomain");
  expect_refused("https://instagram.com./p/abc", "trailing dot");
  expect_refused("https://threads.net.example.com/p", "a host that only starts like one");
  expect_refused("https://example.com/p/abc", "a foreign host");
  expect_refused("https://www.www.instagram.com/p", "two www");
  expect_refused("https:/p/abc", "no host");
  expect_refused("not a url", "not a URL");
  expect_refused("/p/abc", "relative");
}

TEST(OpenOriginal, LengthCountsBytesNotCharacters) {
  // 2048 bytes is the inclusive limit; one byte more is refused.
  expect_opened(address_of_bytes(2048), address_of_bytes(2048), "exactly 2,048 bytes");
  expect_refused(address_of_bytes(2049), "2,049 bytes");
  // 1,500 characters, but "é" is two bytes in UTF-8.
  const std::string prefix = "https://www.instagram.com/p/";
  std::string wide = prefix;
  // The prefix is 28 bytes, so 1472 two-byte "é" are appended. That gives 1500 characters but 2972
  // bytes, so only a byte count refuses it.
  for (std::size_t i = prefix.size(); i < 1500; ++i) wide += "\xC3\xA9";  // é
  ASSERT_GT(wide.size(), 2048u);
  expect_refused(wide, "1,500 characters over 2,048 bytes");
}

TEST(OpenOriginal, TheParserNormalisesWhatIsOpened) {
  // Scheme and host are lower-cased, while the path, query and fragment keep their case.
  expect_opened("HTTPS://WWW.Instagram.COM/P/AbC?igsh=XyZ#Frag", "https://www.instagram.com/P/AbC?igsh=XyZ#Frag",
                "scheme and host lower-cased, path and query kept");
  // 443 is the https default, so an explicit 443 is accepted and removed. Ports 80 and 8443 below
  // are refused.
  expect_opened("https://threads.com:443/@a/post/B", "https://threads.com/@a/post/B", "the default port dropped");
  expect_opened("https://threads.net/@a/post/x y", "https://threads.net/@a/post/x%20y", "a space encoded");
}

TEST(OpenOriginal, SchemePortAndUserInformationAreRefused) {
  expect_refused("http://www.instagram.com/p/abc", "http");
  expect_refused("https://www.instagram.com:8443/p/abc", "port 8443");
  expect_refused("https://www.instagram.com:80/p/abc", "port 80");
  expect_refused("https://user@www.instagram.com/p/abc", "a user name");
  expect_refused("https://:secret@www.instagram.com/p/abc", "a password");
  expect_refused("ftp://instagram.com/p", "ftp");
  expect_refused("wss://threads.net/p", "wss");
}

TEST(OpenOriginal, CredentialParametersAreRefusedByNameOnly) {
  // The names code, token and access_token are refused in any letter case, after percent-decoding
  // ("%63ode", "ACCESS_%54OKEN"). A parameter is refused with or without a value, and in any
  // position in the query.
  for (const char* query :
       {"code=1", "Code=1", "TOKEN=x", "access_token=x", "%63ode=1", "ACCESS_%54OKEN=x", "a=1&token=", "x=y&code"}) {
    expect_refused(std::string("https://www.threads.net/@a/post/1?") + query, query);
  }
  // Only an exact name matches. The value "code", and names that merely contain code or token,
  // still open.
  for (const char* query : {"ref=code", "utm_source=ig_web&utm_medium=copy_link", "igsh=abc", "codes=1", "my_token=1",
                            "code_=1", "xcode=1"}) {
    const std::string url = std::string("https://www.threads.net/@a/post/1?") + query;
    expect_opened(url, url, query);
  }
  // A fragment is not a query.
  expect_opened("https://instagram.com/p/1#code=1", "https://instagram.com/p/1#code=1", "code in the fragment");
}

TEST(OpenOriginal, ControlCharactersAnywhereAreRefusedBeforeParsing) {
  // The parser would silently drop a tab or line feed; these must not open.
  for (const char* url :
       {"https://www.instagram.com/p/a\tb", "https://www.instagram.com/p/a\nb", "\thttps://www.instagram.com/p/ab",
        "https://www.instagram.com/p/ab\r", "https://www.insta\ngram.com/p/ab", "https://www.instagram.com/p/a\x7f",
        "https://www.instagram.com/p/a\xC2\x85"}) {
    expect_refused(url, "control character");
  }
}

// The address reaches the opener once, and only the opener's report turns the answer into
// kOpenOriginalFailed, kept apart from kInvalidOriginal.
TEST(OpenOriginal, AnOpenerFailureIsItsOwnKey) {
  RecordingOpener opener;
  opener.failure = "no browser";
  auto result = open_original("https://www.instagram.com/p/abc", original_post_hosts(), opener);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kOpenOriginalFailed);
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://www.instagram.com/p/abc"});
}

// Covers a refused credential query, a plain success and an opener failure; none of them may print
// anything.
TEST(OpenOriginal, NothingIsWrittenToStandardError) {
  ::testing::internal::CaptureStderr();
  open("https://www.instagram.com/p/abc?code=secret");
  open("https://www.instagram.com/p/abc");
  RecordingOpener broken;
  broken.failure = "no browser";
  (void)open_original("https://www.instagram.com/p/abc", original_post_hosts(), broken);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(OpenOriginal, TheRoutedCommandUsesTheApplicationsOpener) {
  // The headless app takes ownership of the opener, so a raw pointer is kept to read `opened`
  // after the move.
  auto recording = std::make_unique<RecordingOpener>();
  RecordingOpener* opener = recording.get();
  shell::AppHandle app = testing::headless_app(shell::AppConfig{}, std::move(recording));
  Router router(command_table(), landed_bodies());
  std::vector<CommandResult> answers;
  // ASSERT_TRUE inside this void lambda returns only from the lambda. route returns true even when
  // the command answers with an error.
  auto call = [&](support::Json args) {
    CommandCall c;
    c.command = "open_original";
    c.args = std::move(args);
    c.answer = [&](CommandResult result) { answers.push_back(std::move(result)); };
    ASSERT_TRUE(router.route(app, std::move(c)));
  };
  call({{"url", "https://Threads.net/@a/post/1"}});
  call({{"url", "https://evil.example/@a/post/1"}});
  // A non-string url fails argument checking, so its answer is an argument error and not
  // kInvalidOriginal.
  call({{"url", 5}});
  ASSERT_EQ(answers.size(), 3u);
  ASSERT_TRUE(answers[0].ok());
  EXPECT_EQ(answers[0].value(), support::OrderedJson(nullptr));
  ASSERT_FALSE(answers[1].ok());
  EXPECT_EQ(answers[1].error(), kInvalidOriginal);
  ASSERT_FALSE(answers[2].ok());
  EXPECT_EQ(answers[2].error().rfind("invalid args `url` for command `open_original`: ", 0), 0u) << answers[2].error();
  // Only the first call reached the opener, with its host lower-cased.
  EXPECT_EQ(opener->opened, std::vector<std::string>{"https://threads.net/@a/post/1"});
}

}  // namespace
}  // namespace zadodad::commands::originals

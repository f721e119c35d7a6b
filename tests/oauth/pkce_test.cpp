// PKCE pairs, base64url and SHA-256, and the checks of the authorization
// address the broker hands back.
#include "oauth/pkce.hpp"
#include "support/digest.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

namespace zadodad::oauth {
namespace {

// True only when every character is a letter, digit, '-' or '_', so '=' padding and the '+' and
// '/' of plain base64 fail it; an empty string passes, since find_first_not_of then returns npos.
bool is_base64url_text(const std::string& text) {
  return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

// The injected entropy callback replaces the random source with a fixed 32-byte array, so the
// verifier and the challenge hashed from it are fully determined and can be compared with known
// text.
TEST(Pkce, TheExamplePairOfRfc7636) {
  // Appendix B: the 32 octets, the verifier they encode and its challenge.
  const std::array<unsigned char, 32> octets = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                                125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                                191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  // The callback fills the span it is handed and reports success only when the span is exactly as
  // long as the array, so a request of any other length turns into a creation failure.
  auto pair = create_pkce_challenge([&](std::span<unsigned char> out) {
    std::memcpy(out.data(), octets.data(), out.size());
    return out.size() == octets.size();
  });
  ASSERT_TRUE(pair.ok());
  EXPECT_EQ(pair->verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(pair->challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// 43 characters is what 32 bytes give without padding: 256 bits at 6 bits a character is 42.67,
// rounded up to 43. A SHA-256 challenge is always 32 bytes, so it has 43 too.
TEST(Pkce, FreshPairsAre43Base64urlCharactersAndDiffer) {
  std::set<std::string> verifiers;
  for (int i = 0; i < 4; ++i) {
    auto pair = create_pkce_challenge();
    ASSERT_TRUE(pair.ok());
    EXPECT_EQ(pair->verifier.size(), 43u);
    EXPECT_EQ(pair->challenge.size(), 43u);
    EXPECT_TRUE(is_base64url_text(pair->verifier));
    EXPECT_TRUE(is_base64url_text(pair->challenge));
    // pkce_challenge_for recomputes the challenge from the verifier alone, so equality shows each
    // pair's challenge comes from its own verifier.
    EXPECT_EQ(pkce_challenge_for(pair->verifier).value(), pair->challenge);
    verifiers.insert(pair->verifier);
  }
  EXPECT_EQ(verifiers.size(), 4u);
}

// A source that reports failure makes creation fail as a whole, and map_oauth_error turns that
// error into the generic provider key.
TEST(Pkce, AFailingEntropySourceIsProvider) {
  auto pair = create_pkce_challenge([](std::span<unsigned char>) { return false; });
  ASSERT_FALSE(pair.ok());
  EXPECT_EQ(map_oauth_error(pair.error()), "account.error.provider");
}

TEST(Digest, Base64urlAndSha256AgainstKnownValues) {
  auto encode = [](std::string_view text) {
    return support::base64url_encode(
        std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  };
  // RFC 4648's test vectors, in the URL alphabet without padding.
  EXPECT_EQ(encode(""), "");
  // One byte gives two characters, two give three and three give four: no '=' padding is added, so
  // the length is not rounded up to a multiple of four.
  EXPECT_EQ(encode("f"), "Zg");
  EXPECT_EQ(encode("fo"), "Zm8");
  EXPECT_EQ(encode("foo"), "Zm9v");
  EXPECT_EQ(encode("foob"), "Zm9vYg");
  EXPECT_EQ(encode("fooba"), "Zm9vYmE");
  EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(encode("\xfb\xff\xbf"), "-_-_");  // the two characters that differ from base64
  // sha256_hex returns a result that can fail, hence value(); the digest is written as 64
  // lowercase hex characters, and empty input still has one.
  EXPECT_EQ(support::sha256_hex("abc").value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(support::sha256_hex("").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// validate_authorization_url yields the state parameter when it accepts an address; every refusal
// must map to the same invalid-response key.
TEST(AuthorizationUrl, RefusedAndAcceptedAddresses) {
  const std::string path = "/oauth/authorize?client_id=1&response_type=code";
  struct Case {
    std::string url;
    std::optional<std::string> state;  // none: refused
  };
  // Accepted rows: host case is ignored, an explicit port 443 is allowed, other parameters may be
  // empty, valueless, '+' or percent-escaped, and a state of letters, digits, '-' and '_' up to
  // 256 characters comes back unchanged.
  const Case cases[] = {
      // Accepted.
      {"https://www.threads.com" + path + "&state=abc", "abc"},
      {"https://threads.com:443" + path + "&state=abc", "abc"},
      {"https://WWW.Threads.COM" + path + "&state=abc", "abc"},
      {"https://www.instagram.com/oauth/authorize?state=A-z_09&scope=a+b&x=%2F", "A-z_09"},
      {"https://instagram.com/?state=s", "s"},
      {"https://facebook.com/dialog/oauth?state=s", "s"},
      {"https://www.facebook.com/dialog/oauth?state=s&empty=&flag", "s"},
      {"https://www.threads.com/x?state=" + std::string(256, 'a'), std::string(256, 'a')},
      // Refused.
      {"http://www.threads.com" + path + "&state=abc", std::nullopt},
      {"https://www.threads.com:8443" + path + "&state=abc", std::nullopt},
      {"https://www.threads.com" + path + "&state=abc&state=abc", std::nullopt},
      {"https://www.threads.com" + path + "&state=abc&%73tate=abd", std::nullopt},  // decodes to "state"
      {"https://www.threads.com" + path + "&state=a.b", std::nullopt},
      {"https://www.threads.com" + path + "&state=" + std::string(257, 'a'), std::nullopt},
      {"https://www.threads.com" + path + "&state=", std::nullopt},
      {"https://www.threads.com" + path, std::nullopt},
      {"https://www.threads.com" + path + "&state=abc#", std::nullopt},
      {"https://www.threads.com" + path + "&state=abc#frag", std::nullopt},
      {"https://user@www.threads.com" + path + "&state=abc", std::nullopt},
      {"https://user:pw@www.threads.com" + path + "&state=abc", std::nullopt},
      {"https://:pw@www.threads.com" + path + "&state=abc", std::nullopt},
      {"https://auth.www.threads.com" + path + "&state=abc", std::nullopt},
      {"https://m.facebook.com" + path + "&state=abc", std::nullopt},
      {"https://threads.net" + path + "&state=abc", std::nullopt},
      {"https://www.threads.com.evil.test" + path + "&state=abc", std::nullopt},
      {"https://www.threads.com." + path + "&state=abc", std::nullopt},
      {"https://127.0.0.1" + path + "&state=abc", std::nullopt},
      {"www.threads.com" + path + "&state=abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto state = validate_authorization_url(c.url);
    // Refused rows: plain http, other ports, a second state even with a percent-encoded name, a
    // '.' in the state, 257 characters, an empty or missing state, any fragment even an empty one,
    // user information, subdomains, other or lookalike hosts, a trailing-dot host, an IP address,
    // no scheme, an empty string.
    if (!c.state) {
      ASSERT_FALSE(state.ok());
      EXPECT_EQ(map_oauth_error(state.error()), "account.error.invalidResponse");
    } else {
      ASSERT_TRUE(state.ok());
      EXPECT_EQ(state.value(), *c.state);
    }
  }
}

}  // namespace
}  // namespace zadodad::oauth

// Generates many URL texts from small lists of awkward pieces and checks that
// our parser reads each one exactly as Node's URL class does (Node is the
// reference: its parser passes the URL Standard's shared test suite).
//
// Node 20's parser has six known departures from the current standard;
// where the two disagree in exactly one of those ways, our reading (the
// standard's) is kept and the case is listed rather than failed. The
// hand-written tables pin the standard's answer for each of them.
//
// Left out on purpose: hosts of special URLs that are not plain ASCII after
// percent-decoding, and labels starting with "xn--". Those need the IDNA
// mapping, which this parser refuses by design (see support/url.hpp).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/url.hpp"

extern char** environ;

namespace zadodad::support {
namespace {

using nlohmann::json;

struct Case {
  std::string input;
  std::optional<std::string> base;
};

// A small deterministic generator, so a failure is reproducible.
class Mixer {
 public:
  explicit Mixer(std::uint64_t seed) : state_(seed) {}
  std::size_t pick(std::size_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::size_t>(state_ % n);
  }
  template <typename T>
  const T& from(const std::vector<T>& items) {
    return items[pick(items.size())];
  }

 private:
  std::uint64_t state_;
};

const std::vector<std::string> kSchemes = {"http",    "HTTPS",         "ws",        "wss", "ftp", "file",
                                           "zadodad", "zadodad-asset", "Foo+Bar.-9"};

const std::vector<std::string> kAfterScheme = {"://", ":", ":/", ":///", ":\\\\", ":/\\", ":\\", "://\t", ":/ /"};

const std::vector<std::string> kUserinfo = {"",       "user@",      "user:pass@", ":pass@", "us er:pa ss@",
                                            "a@b@",   "u%41:p%zz@", "user:@",     "@",      "\xC3\xBC:p\xC3\xA9@",
                                            "a:b:c@", "a;b=c@",     "[x]^|`{}@"};

const std::vector<std::string> kHosts = {"example.com",
                                         "EXAMPLE.com",
                                         "ex%41mple.com",
                                         "127.1",
                                         "0x7f.1",
                                         "0177.0.0.1",
                                         "127.0.0.1.",
                                         "2130706433",
                                         "0x7f000001",
                                         "256.0.0.1",
                                         "1.2.3.4.5",
                                         "0x",
                                         "09.1",
                                         "1.2.3.09",
                                         "0X7F.00.0.01",
                                         "[::1]",
                                         "[1:0:0:0:0:0:0:1]",
                                         "[::ffff:192.168.1.1]",
                                         "[1::2:0:0:3]",
                                         "[0:0:1:0:0:1:0:0]",
                                         "[::]",
                                         "[1:2:3:4:5:6:7:8]",
                                         "[1:2:3:4:5:6:7:8:9]",
                                         "[:1]",
                                         "[1::2::3]",
                                         "[::1",
                                         "[g::1]",
                                         "[::127.0.0.1]",
                                         "[::1.2.3]",
                                         "[::01.2.3.4]",
                                         "[ABCD::EF]",
                                         "exa mple.com",
                                         "a<b",
                                         "a^b",
                                         "a|b",
                                         "exa%20mple",
                                         "%2e",
                                         "a..b",
                                         "localhost",
                                         "LOCALHOST",
                                         "",
                                         "foo.09",
                                         "foo.0x",
                                         "1.2.3.",
                                         "example.com.",
                                         "%30x7f.1",
                                         "a%00b",
                                         "a%7Fb",
                                         "1.2.3.0x100",
                                         "4294967295",
                                         "4294967296",
                                         "0xffffffff",
                                         "999999999999999999999",
                                         "0.0.0.0",
                                         "1.0x",
                                         "a$b&c'd(e)*+,;=f",
                                         "_-~!",
                                         "%41%42",
                                         "a%2Fb",
                                         "a%",
                                         "1..2",
                                         "0..0x300",
                                         "0x1.0x2.0x3.0x4",
                                         "00000000000000000001.1",
                                         "a.b.c.d.e.0",
                                         "www.threads.net",
                                         "[fe80::1%25eth0]",
                                         "127%2E0%2E0%2E1",
                                         "%4A%4b",
                                         "a%zz",
                                         "a%",
                                         "-a-.b_",
                                         "[0:0:0:0:0:ffff:1.2.3.4]",
                                         "[1:2::]",
                                         "[::1:0:0:0]",
                                         "[1:0:0:1:0:0:0:0]"};

const std::vector<std::string> kPorts = {"",
                                         ":",
                                         ":80",
                                         ":443",
                                         ":21",
                                         ":0",
                                         ":65535",
                                         ":65536",
                                         ":0080",
                                         ":8x",
                                         ":99999999999",
                                         ":-1",
                                         ":000000000000000000443",
                                         ": 1"};

const std::vector<std::string> kPaths = {
    "",         "/",        "/a/b",      "/a/./b",        "/a/../b",           "/a/%2e%2E/b",
    "/a/.%2e",  "/../../x", "\\a\\b",    "/a b/\xC3\xBC", "/a\tb\nc",          "/C|/x",
    "/%zz",     "/{}`^",    "/.",        "/..",           "//double",          "/a/..",
    "/a/%2e",   "/a/%2E./", "/c:/../..", "/x/./.././y",   "/\xF0\x9F\x98\x80", "/a;b,c=d",
    "/\"<>'",   "/a?b/c",   "/C:",       "/C|",           "/c:/x/../../..",    "/a\\..\\b",
    "/.e/../x", "/a/.b/.",  "/a/b./../c"};

const std::vector<std::string> kTails = {
    "",        "?",         "#",    "?#",     "?a=b&c", "?a b'\"<>`", "#frag ment`<>\"", "?q#f", "?\xC3\xA9#\xC3\xA9",
    "?%41%zz", "#\x01\x7f", "??##", "?a#b#c", "#?x",    "?{}|\\^"};

const std::vector<std::string> kBases = {
    "http://user:pass@example.com:8080/a/b/c?q#f",
    "https://example.com/",
    "file:///C:/dir/file",
    "file://host/share/x",
    "file:///",
    "zadodad://oauth/callback?x=1",
    "zadodad-asset://localhost/index.html",
    "mailto:a@b",
    "foo:/a/b",
    "foo://h",
    "sc://\xC3\xB1/p",
    "http://[::1]:99/d/",
    "data:text/plain,x#y",
};

const std::vector<std::string> kReferences = {"",
                                              "x",
                                              "./x",
                                              "../x",
                                              "../../../../x",
                                              "/x",
                                              "//h/x",
                                              "///x",
                                              "\\\\h\\x",
                                              "?q",
                                              "#f",
                                              "?",
                                              "#",
                                              "x?y#z",
                                              ";x",
                                              ".",
                                              "..",
                                              "g/",
                                              "http:x",
                                              "http:/x",
                                              "https:x",
                                              "HTTP://a",
                                              "file:x",
                                              "C|/x",
                                              "/C:/x",
                                              "//localhost/x",
                                              "  x  ",
                                              "\tx\n",
                                              "%2e%2e/x",
                                              "foo:bar",
                                              "//",
                                              "zadodad:y",
                                              "..\\x",
                                              "\\x",
                                              "/..",
                                              "c:",
                                              "C|",
                                              "file:",
                                              "file:/",
                                              "file://",
                                              "//[::1]/x",
                                              "//a:b@c",
                                              "//@c",
                                              "x:",
                                              "1:x",
                                              "//h:0x10/",
                                              "#x#y"};

// Whole texts that the piece lists do not produce.
const std::vector<std::string> kExtraInputs = {
    "",
    "   ",
    "\x01 http://a/ \x1f",
    "http://a/\x7f",
    std::string("http://a/\0b", 11),
    "http://",
    "://x",
    "1http://x",
    "http://[",
    "http://[::1]x",
    "http://a:b@",
    "http://@x",
    "http::@x",
    "http:\\\\a.com\\b",
    "HtTp://ExAmPlE.CoM:0080/PaTh?QuErY#FrAgMeNt",
    "https://www.threads.net/oauth/authorize?client_id=1&state=abc_DEF-123&scope=a,b",
    "https://www.threads.net:443/x",
    "https://www.threads.net:8443/x",
    "zadodad://oauth/callback?state=abc&code=x%2By",
    "zadodad:oauth/callback?state=abc",
    // Shapes the deep-link, sign-in, promotion and original-post checks look at.
    "zadodad://OAuth/Callback?state=a",
    "ZADODAD://oauth/callback?state=a#_=_",
    "zadodad://oauth:80/callback",
    "zadodad://u:p@oauth/callback",
    "zadodad://oauth/callback?%73tate=a&state=b+c",
    "https://www.threads.net./x",
    "https://www.instagram.com/p/X?%43ode=1&access%5Ftoken=2#",
    "https://www.threads.net/\t?state=\na",
    "https://[::ffff:127.0.0.1]/",
    "https://[::ffff:7f00:1]:443/",
    "https://[fe80::1%25eth0]/",
    "https://0177.0.0.1/",
    "https://2130706433/",
    "https://127.1/",
    "https://localhost./",
    "zadodad-asset://localhost/",
    "zadodad-asset://LOCALHOST/index.html#/route",
    "mailto:Someone@Example.com",
    "data:text/plain,hello world",
    "javascript:alert(1)",
    "blob:https://a.com/uuid",
    "blob:ftp://a.com/uuid",
    "blob:zadodad-asset://localhost/x",
    "foo://",
    "foo:///x",
    "foo:/.//p",
    "foo:/..//p",
    "foo://h/..//p",
    "foo:",
    "foo:?#",
    "foo:a b ?c",
    "data:space    ?test#test",
    "data:x #y",
    "http://h/^/%5E?^#^",
    "non-special://[1:2:0:0:5:0:0:0]/",
    "non-special://a%20b/",
    "non-special://a:b@c:65535/",
    "non-special://h:99999/",
    "sc://\xC3\xB1/p",
    "sc://\xC3\xB1.com:1/",
    "ws://h/\xE2\x80\xAE",
    "http://a/%C3%A9/\xC3\xA9",
    "http://h/?\xF0\x9F\x92\xA9",
    "file://localhost/x",
    "file://LOCALHOST/x",
    "file://host:1/x",
    "file://C:/x",
    "file:///C|/x",
    "file:C:/x/..",
    "file:/C:/../..",
    "file://h/C:/../..",
    "file:?q",
    "file:#f",
    "file:..",
    "file:\\\\server\\share",
    "http://1.2.3.4:/",
    "http://[::1]:/",
    "http://a:80@b/",
    "http://a@b@c/",
    "http://:@h/",
    "http://:x@h/",
    "http://h/a//b///c",
    "http://h/%2e%2e",
    "http://h/%2e%2e%2f",
    "http://h/.a/..b/",
};

// True for a text that might put a non-ASCII or "xn--" name into a host;
// such hosts are refused here by design, so random texts that could hold one
// are skipped.
bool needs_idna(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return true;
    if (c == '%' && i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::string("89abcdefABCDEF").find(text[i + 1]) != std::string::npos) {
      return true;
    }
  }
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("xn--") != std::string::npos;
}

std::vector<Case> generate_cases() {
  std::vector<Case> cases;
  std::set<std::pair<std::string, std::string>> seen;
  auto add = [&](const std::string& input, const std::optional<std::string>& base = std::nullopt) {
    if (seen.insert({input, base.value_or("\x01none")}).second) cases.push_back({input, base});
  };

  // Each list walked once against a plain neighbourhood, so every piece is
  // seen in a context where a difference is easy to read.
  for (const auto& host : kHosts) {
    add("http://" + host + "/p");
    add("foo://" + host + "/p");
    add("file://" + host + "/p");
  }
  for (const auto& port : kPorts) {
    for (const auto& scheme : {"http", "https", "ftp", "ws", "foo"}) {
      add(std::string(scheme) + "://h" + port + "/p");
    }
  }
  for (const auto& userinfo : kUserinfo) {
    add("http://" + userinfo + "h/");
    add("foo://" + userinfo + "h/");
  }
  for (const auto& path : kPaths) {
    add("http://h" + path);
    add("foo://h" + path);
    add("foo:" + path);
    add("file://" + path);
  }
  for (const auto& tail : kTails) {
    add("http://h/p" + tail);
    add("foo://h/p" + tail);
    add("foo:p" + tail);
  }
  for (const auto& scheme : kSchemes) {
    for (const auto& after : kAfterScheme) add(scheme + after + "h/p");
  }
  for (const auto& base : kBases) {
    for (const auto& reference : kReferences) add(reference, base);
  }
  for (const auto& input : kExtraInputs) add(input);

  // Then random mixtures, where the interactions are.
  // Each draw is its own statement: the operands of + and the arguments of a
  // call may be evaluated in any order, and GCC and clang differ, so drawing
  // inside one expression would give each compiler different cases. The draws
  // run last piece first, the order in which these cases were first drawn.
  Mixer mixer(0x5eed2026);
  for (int i = 0; i < 600; ++i) {
    const std::string& tail = mixer.from(kTails);
    const std::string& path = mixer.from(kPaths);
    const std::string& port = mixer.from(kPorts);
    const std::string& host = mixer.from(kHosts);
    const std::string& userinfo = mixer.from(kUserinfo);
    const std::string& after_scheme = mixer.from(kAfterScheme);
    const std::string& scheme = mixer.from(kSchemes);
    std::string input = scheme + after_scheme + userinfo + host + port + path + tail;
    if (mixer.pick(4) == 0) {
      // A tab or newline anywhere is dropped before parsing.
      static const std::vector<std::string> kNoise = {"\t", "\n", "\r"};
      // Only between whole characters, so the text stays UTF-8.
      const std::size_t at = mixer.pick(input.size() + 1);
      if (at == input.size() || static_cast<unsigned char>(input[at]) < 0x80) {
        input.insert(at, mixer.from(kNoise));
      }
    }
    add(input);
  }
  for (int i = 0; i < 300; ++i) {
    const std::string& base = mixer.from(kBases);
    const std::string& tail = mixer.from(kTails);
    const std::string& path = mixer.from(kPaths);
    const std::string& reference = mixer.from(kReferences);
    add(reference + path + tail, base);
  }

  // Finally short texts drawn character by character from the characters the
  // parser treats specially, as absolute URLs and against a base.
  static const std::string kAlphabet = "hHtpsfile:/\\?#@[].%2eE0x17fabcC9 \t=&;'-+|";
  static const std::vector<std::string> kStarts = {"", "http:", "http://", "file:", "foo:", "foo://", "//"};
  for (int i = 0; i < 800; ++i) {
    std::string text = mixer.from(kStarts);
    const std::size_t length = 1 + mixer.pick(24);
    for (std::size_t k = 0; k < length; ++k) text.push_back(kAlphabet[mixer.pick(kAlphabet.size())]);
    if (needs_idna(text)) continue;
    if (mixer.pick(2) == 0) {
      add(text);
    } else {
      add(text, mixer.from(kBases));
    }
  }
  return cases;
}

const std::vector<std::string> kFormInputs = {"a=b&c=d",
                                              "a+b=c+d",
                                              "%zz=%41",
                                              "=x",
                                              "x=",
                                              "&&a&",
                                              "a=b=c",
                                              "%C3%A9=%E9",
                                              "%F0%9F%98%80",
                                              "%ED%A0%80",
                                              "%F4%90%80%80",
                                              "%C0%AF",
                                              "%E0%80%80",
                                              "%F0%80%80",
                                              "%E2%82",
                                              "%E2%82%41",
                                              "%FF%FE",
                                              "%EF%BB%BFa=1",
                                              "a=%2B%20+",
                                              "*-._=!'()~",
                                              "%26=%3D",
                                              "a=\xC3\xA9",
                                              "state=x&state=y",
                                              "%73tate=1",
                                              "=",
                                              "&",
                                              "a&b=&=c",
                                              "%%41=%4",
                                              "x=%e2%82%ac",
                                              "a=\x01\x7f",
                                              "sp ace=1",
                                              "k=v%0Aw",
                                              "name=%F0%9F%98"};

std::string make_temp_dir() {
  std::string pattern = testing::TempDir() + "zadodad-url-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  return pattern;
}

// Runs the oracle script over the requests; returns its answers, one per line.
std::vector<json> ask_node(const std::vector<json>& requests) {
  const std::string dir = make_temp_dir();
  if (dir.empty()) {
    ADD_FAILURE() << "cannot make a temporary folder";
    return {};
  }
  const std::string in_path = dir + "/requests.jsonl";
  const std::string out_path = dir + "/answers.jsonl";
  {
    std::ofstream out(in_path, std::ios::binary);
    for (const auto& request : requests) out << request.dump() << '\n';
  }
  std::string script = ZADODAD_URL_ORACLE_SCRIPT;
  std::string node = "node";
  std::vector<char*> argv = {node.data(), script.data(), const_cast<char*>(in_path.c_str()),
                             const_cast<char*>(out_path.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "node", nullptr, nullptr, argv.data(), environ);
  std::vector<json> answers;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start node (it must be on PATH): error " << spawned;
  } else {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "the node oracle failed with status " << status;
    } else {
      std::ifstream in(out_path, std::ios::binary);
      std::string line;
      while (std::getline(in, line)) answers.push_back(json::parse(line));
    }
  }
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  rmdir(dir.c_str());
  return answers;
}

std::string show(const Case& c) {
  std::string text = json(c.input).dump();
  if (c.base) text += " against " + json(*c.base).dump();
  return text;
}

std::string search_of(const std::optional<std::string>& part, char lead) {
  if (!part || part->empty()) return std::string();
  return std::string(1, lead) + *part;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The text as the parser sees it: outer C0 controls and spaces trimmed, tabs
// and newlines removed.
std::string cleaned(const std::string& input) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out.push_back(input[i]);
  }
  return out;
}

// Names the Node defect that explains a disagreement, or nullopt.
std::optional<std::string> known_node_defect(const Case& c, const std::optional<Url>& ours, const json& node) {
  const bool node_ok = node["ok"].get<bool>();
  // 1. A reference with both a query and a fragment is resolved against a
  //    base with an opaque path ("x?y#z" against "mailto:a@b"); only a bare
  //    fragment can be.
  if (!ours && node_ok && c.base) {
    const auto base = Url::parse(*c.base);
    if (base && base->has_opaque_path() && !Url::parse(c.input) && !cleaned(c.input).starts_with("#")) {
      return "resolved against an opaque path";
    }
  }
  if (!ours || !node_ok) return std::nullopt;
  const std::string node_href = node["href"].get<std::string>();
  const std::string node_path = node["pathname"].get<std::string>();
  // 5. "^" in a path is left as written (the standard encodes it as %5E).
  // 6. A space of an opaque path right before "?" or "#" is left a space
  //    (the standard writes %20, so the serialisation keeps it).
  if (!ours->has_opaque_path() && replace_all(ours->href(), "%5E", "^") == replace_all(node_href, "%5E", "^") &&
      replace_all(ours->path(), "%5E", "^") == replace_all(node_path, "%5E", "^")) {
    return "caret in a path";
  }
  if (ours->has_opaque_path() && replace_all(replace_all(ours->href(), "%20?", " ?"), "%20#", " #") == node_href) {
    return "space before the query or fragment of an opaque path";
  }
  // 2. ".." that empties a non-special path drops the empty segment the
  //    standard leaves ("foo://h/.." is "foo://h/", Node says "foo://h").
  if (!ours->is_special() && !ours->has_opaque_path() && ours->path() == "/" && node_path.empty()) {
    const std::string tail = (ours->query() ? "?" + *ours->query() : std::string()) +
                             (ours->fragment() ? "#" + *ours->fragment() : std::string());
    const std::string href = ours->href();
    if (href.size() > tail.size() && href.substr(0, href.size() - tail.size() - 1) + tail == node_href) {
      return "empty non-special path";
    }
  }
  // 3. After a segment that starts with "." (".e"), later "." and ".."
  //    segments are left in the path ("/a/.e/../x" stays as it is; the
  //    standard gives "/a/x"). A parsed path never holds such a segment.
  if (ours->path() != node_path) {
    std::size_t start = 0;
    while (start <= node_path.size()) {
      std::size_t slash = node_path.find('/', start);
      if (slash == std::string::npos) slash = node_path.size();
      const std::string segment = node_path.substr(start, slash - start);
      if (start > 0 && (segment == "." || segment == "..")) return "dot segment left in place";
      start = slash + 1;
    }
  }
  // 4. In file: URLs a first segment that merely starts like a drive letter
  //    ("a:b") is kept by ".." as if it were one ("c:").
  if (ours->scheme() == "file" && node_path.size() > 3 && is_ascii_alpha(node_path[1]) && node_path[2] == ':' &&
      node_path[3] != '/' && ours->path().size() < node_path.size()) {
    return "drive-letter-like segment";
  }
  return std::nullopt;
}

TEST(UrlAgainstNode, EveryGeneratedInputParsesAlike) {
  const std::vector<Case> cases = generate_cases();
  std::vector<json> requests;
  for (const auto& c : cases) {
    json request = {{"kind", "url"}, {"input", c.input}};
    if (c.base) request["base"] = *c.base;
    requests.push_back(std::move(request));
  }
  const std::vector<json> answers = ask_node(requests);
  ASSERT_EQ(answers.size(), cases.size());

  std::size_t node_differs = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const json& want = answers[i];
    const auto got = c.base ? Url::parse(c.input, std::string_view(*c.base)) : Url::parse(c.input);
    const bool same_outcome = got.has_value() == want["ok"].get<bool>();
    if (!same_outcome || (got && got->href() != want["href"].get<std::string>())) {
      if (auto defect = known_node_defect(c, got, want)) {
        std::cout << "Node differs (" << *defect << "): " << show(c) << "\n";
        ++node_differs;
        continue;
      }
    }
    if (!want["ok"].get<bool>()) {
      EXPECT_FALSE(got.has_value()) << show(c) << " should fail but gave " << got->href();
      continue;
    }
    if (!got) {
      ADD_FAILURE() << show(c) << " should give " << want["href"] << " but failed";
      continue;
    }
    EXPECT_EQ(got->href(), want["href"].get<std::string>()) << show(c);
    EXPECT_EQ(got->origin().serialize(), want["origin"].get<std::string>()) << show(c);
    EXPECT_EQ(got->scheme() + ":", want["protocol"].get<std::string>()) << show(c);
    EXPECT_EQ(got->username(), want["username"].get<std::string>()) << show(c);
    EXPECT_EQ(got->password(), want["password"].get<std::string>()) << show(c);
    EXPECT_EQ(got->hostname(), want["hostname"].get<std::string>()) << show(c);
    EXPECT_EQ(got->port() ? std::to_string(*got->port()) : std::string(), want["port"].get<std::string>()) << show(c);
    EXPECT_EQ(got->path(), want["pathname"].get<std::string>()) << show(c);
    EXPECT_EQ(search_of(got->query(), '?'), want["search"].get<std::string>()) << show(c);
    EXPECT_EQ(search_of(got->fragment(), '#'), want["hash"].get<std::string>()) << show(c);
    // What we print must read back as the same URL.
    const auto again = Url::parse(got->href());
    ASSERT_TRUE(again.has_value()) << show(c);
    EXPECT_EQ(again->href(), got->href()) << show(c);
  }
  std::cout << cases.size() << " inputs compared with Node, " << node_differs
            << " of them where Node departs from the standard\n";
}

TEST(UrlAgainstNode, FormUrlencodedParsesAndSerializesAlike) {
  std::vector<json> requests;
  for (const auto& input : kFormInputs) requests.push_back({{"kind", "form"}, {"input", input}});
  const std::vector<json> answers = ask_node(requests);
  ASSERT_EQ(answers.size(), kFormInputs.size());
  for (std::size_t i = 0; i < kFormInputs.size(); ++i) {
    const FormPairs pairs = parse_form_urlencoded(kFormInputs[i]);
    FormPairs want;
    for (const auto& pair : answers[i]["pairs"]) {
      want.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    EXPECT_EQ(pairs, want) << json(kFormInputs[i]).dump();
    EXPECT_EQ(serialize_form_urlencoded(pairs), answers[i]["serialized"].get<std::string>())
        << json(kFormInputs[i]).dump();
  }
}

}  // namespace
}  // namespace zadodad::support

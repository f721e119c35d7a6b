// A second opinion on the address checks: every address the authorization,
// promotion and original-post checks pass (their fuzz corpora and a table of
// awkward spellings) is read again by Node's URL, the reference parser, and
// must there too be https on the default port with no user information, on
// the same host, with what the rule asks of its query and fragment. Node is
// asked only about the parts whose reading it shares with the URL standard
// (see tests/url for where their paths differ).

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ads/promotion.hpp"
#include "commands/originals/original_post.hpp"
#include "oauth/pkce.hpp"
#include "support/unicode.hpp"
#include "support/url.hpp"

// Passed to posix_spawnp, so node inherits the test's environment, PATH included.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The inputs that are text: Node is handed texts, and bytes that are not
// UTF-8 have no text form to hand it.
std::vector<std::string> corpus_of(const char* target) {
  // Reads every file of the target's corpus whole, in binary mode, and keeps only the valid UTF-8
  // ones.
  std::vector<std::string> inputs;
  for (const auto& entry : fs::directory_iterator(fs::path(ZADODAD_FUZZ_CORPUS) / target)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (zadodad::support::is_valid_utf8(input)) inputs.push_back(std::move(input));
  }
  return inputs;
}

// Spellings a parser may read differently from another: case, default
// ports, backslashes, controls it drops, percent-encoded hosts, dots.
std::vector<std::string> awkward(const std::string& host, const std::string& query) {
  // Each spelling joins the corpus inputs; only those the check under test passes go to Node. Line
  // by line in C++, "https:\\\\" is the text https:\\, and the "%" + "0" + "0" spelling puts "%00"
  // before the host.
  return {
      "https://" + host + "/x?" + query,
      "HTTPS://" + host + ":443/x?" + query,
      "https:\\\\" + host + "\\x?" + query,
      "https:" + host + "/x?" + query,
      "https:///" + host + "/x?" + query,
      "https://" + host + ".:443/?" + query,
      "  https://" + host + "/x?" + query + "  ",
      "https://\t" + host + "/x?" + query,
      "https://" + host + "\\@evil.example/?" + query,
      "https://evil.example\\@" + host + "/?" + query,
      "https://" + host + "%2e/?" + query,
      "https://%" + std::to_string(0) + "0" + host + "/?" + query,
      "https://" + host + ":0443/?" + query,
      "https://" + host + ":/?" + query,
      "https://@" + host + "/?" + query,
      "https://:@" + host + "/?" + query,
      "https://" + host + "/?" + query + "#",
      "https://" + host + "/?" + query + "&%73tate=b",
      "https://" + host + "/?" + query + ";state=b",
      "https://" + host + "/#?" + query,
      "https://" + host + "?" + query,
  };
}

// Sends the requests to the node script as JSON lines and reads one answer per line in the same
// order. Any failure is recorded and fewer answers come back, which the callers' size checks
// catch.
std::vector<json> ask_node(const std::vector<json>& requests) {
  std::string dir = (fs::temp_directory_path() / "zadodad-address-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why it gets the string's writable buffer.
  if (mkdtemp(dir.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder";
    return {};
  }
  const std::string in_path = dir + "/requests.jsonl", out_path = dir + "/answers.jsonl";
  {
    std::ofstream out(in_path, std::ios::binary);
    for (const auto& request : requests) out << request.dump() << '\n';
  }
  std::string node = "node", script = ZADODAD_URL_ORACLE_SCRIPT;
  // The argument list must be char pointers ending in nullptr: node, the script, then the input
  // and output paths.
  std::vector<char*> argv = {node.data(), script.data(), const_cast<char*>(in_path.c_str()),
                             const_cast<char*>(out_path.c_str()), nullptr};
  pid_t pid = 0;
  std::vector<json> answers;
  if (posix_spawnp(&pid, "node", nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start node (it must be on PATH)";
  } else {
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal, or a nonzero exit, counts as a failed oracle.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "the node oracle failed with status " << status;
    } else {
      std::ifstream in(out_path, std::ios::binary);
      for (std::string line; std::getline(in, line);) answers.push_back(json::parse(line));
    }
  }
  // Reached on every path after mkdtemp succeeded, so the folder is removed whether or not node
  // ran.
  fs::remove_all(dir);
  return answers;
}

// The parts every check shares: Node reads the address too, as https on the
// default port without user information, on the host our parser found.
void expect_same_origin(const std::string& input, const zadodad::support::Url& ours, const json& node) {
  // ASSERT leaves only this helper; the caller goes on to the next address.
  ASSERT_TRUE(node.at("ok").get<bool>()) << json(input).dump() << " passed, but Node does not read it";
  EXPECT_EQ(node.at("protocol"), "https:") << json(input).dump();
  // Under the URL standard an empty port means the scheme's default, 443 for https.
  EXPECT_EQ(node.at("port"), "") << json(input).dump();
  EXPECT_EQ(node.at("username"), "") << json(input).dump();
  EXPECT_EQ(node.at("password"), "") << json(input).dump();
  EXPECT_EQ(node.at("hostname"), ours.hostname()) << json(input).dump();
  // Compared as serialized origins, so Node and our parser must agree on scheme, host and port
  // together.
  EXPECT_EQ(node.at("origin"), ours.origin().serialize()) << json(input).dump();
}

// Two kinds of request go to the script: "url" reads an address, "form" splits a query into
// name/value pairs.
json url_request(const std::string& input) { return {{"kind", "url"}, {"input", input}}; }

TEST(AddressChecksAgainstNode, AuthorizationAddressesPassedAreReadAlikeWithOneState) {
  std::vector<std::string> inputs = corpus_of("authorization_url");
  // Every authorization host gets the awkward spellings, each with one plain state pair.
  for (const auto host : zadodad::oauth::kAuthorizationHosts) {
    const auto more = awkward(std::string(host), "client_id=1&state=abc_DEF-9");
    inputs.insert(inputs.end(), more.begin(), more.end());
  }
  std::vector<std::string> passed;
  std::vector<std::string> states;
  std::vector<json> requests;
  for (const auto& input : inputs) {
    const auto state = zadodad::oauth::validate_authorization_url(input);
    if (!state.ok()) continue;
    passed.push_back(input);
    states.push_back(state.value());
    requests.push_back(url_request(input));
  }
  // Guards against a vacuous pass: at least six addresses must pass before Node is consulted.
  ASSERT_GE(passed.size(), 6u) << "the table lost its passing addresses";
  const auto answers = ask_node(requests);
  ASSERT_EQ(answers.size(), requests.size());
  std::vector<json> forms;
  for (std::size_t i = 0; i < passed.size(); ++i) {
    const auto ours = zadodad::support::Url::parse(passed[i]);
    expect_same_origin(passed[i], *ours, answers[i]);
    // A passed authorization address must read in Node with no fragment.
    EXPECT_EQ(answers[i].value("hash", ""), "") << json(passed[i]).dump();
    std::string search = answers[i].value("search", "");
    // Node's search starts with "?", which is removed before the query is handed over as form
    // text.
    if (!search.empty()) search.erase(0, 1);
    forms.push_back({{"kind", "form"}, {"input", search}});
  }
  const auto pairs = ask_node(forms);
  ASSERT_EQ(pairs.size(), forms.size());
  for (std::size_t i = 0; i < passed.size(); ++i) {
    std::vector<std::string> found;
    for (const auto& pair : pairs[i].at("pairs")) {
      if (pair.at(0) == "state") found.push_back(pair.at(1).get<std::string>());
    }
    // Node must find exactly one state pair, equal to the state our validator extracted.
    EXPECT_EQ(found, std::vector<std::string>{states[i]}) << json(passed[i]).dump();
  }
}

TEST(AddressChecksAgainstNode, PromotionAddressesPassedAreReadAlike) {
  std::vector<std::string> inputs = corpus_of("promotion_url");
  // Hosts include IP literals, short IPv4 forms, a mapped IPv6 address, localhost and a .local
  // name; whether each passes is left to the validator, and only passers are compared.
  for (const std::string host : {"partner.example", "8.8.8.8", "[2001:db8::1]", "localhost", "printer.local",
                                 "[::ffff:10.0.0.1]", "0x7f.1", "127.1"}) {
    const auto more = awkward(host, "x=1");
    inputs.insert(inputs.end(), more.begin(), more.end());
  }
  std::vector<std::string> passed;
  std::vector<json> requests;
  for (const auto& input : inputs) {
    if (!zadodad::ads::validated_external_https_url(input)) continue;
    passed.push_back(input);
    requests.push_back(url_request(input));
  }
  ASSERT_GE(passed.size(), 6u) << "the table lost its passing addresses";
  const auto answers = ask_node(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (std::size_t i = 0; i < passed.size(); ++i) {
    // The validator returns the parsed address, used as our side of the comparison.
    const auto ours = zadodad::ads::validated_external_https_url(passed[i]);
    expect_same_origin(passed[i], *ours, answers[i]);
  }
}

TEST(AddressChecksAgainstNode, OriginalPostAddressesPassedAreReadAlikeWithoutSecrets) {
  const auto hosts = zadodad::commands::originals::original_post_hosts();
  std::vector<std::string> inputs = corpus_of("original_url");
  // Every accepted host gets the awkward spellings with an ordinary query pair.
  for (const auto host : hosts) {
    const auto more = awkward(std::string(host), "igsh=1");
    inputs.insert(inputs.end(), more.begin(), more.end());
  }
  std::vector<std::string> passed;
  std::vector<json> requests;
  for (const auto& input : inputs) {
    if (!zadodad::commands::originals::accepted_original_url(input, hosts)) continue;
    passed.push_back(input);
    requests.push_back(url_request(input));
  }
  ASSERT_GE(passed.size(), 6u) << "the table lost its passing addresses";
  const auto answers = ask_node(requests);
  ASSERT_EQ(answers.size(), requests.size());
  std::vector<json> forms;
  for (std::size_t i = 0; i < passed.size(); ++i) {
    const auto ours = zadodad::support::Url::parse(passed[i]);
    expect_same_origin(passed[i], *ours, answers[i]);
    std::string search = answers[i].value("search", "");
    if (!search.empty()) search.erase(0, 1);
    forms.push_back({{"kind", "form"}, {"input", search}});
  }
  const auto pairs = ask_node(forms);
  ASSERT_EQ(pairs.size(), forms.size());
  for (std::size_t i = 0; i < passed.size(); ++i) {
    for (const auto& pair : pairs[i].at("pairs")) {
      std::string name = pair.at(0).get<std::string>();
      // Names are lowercased first, so a differently cased code or token name is caught too; the
      // unsigned char parameter keeps tolower defined for bytes above 127.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      EXPECT_TRUE(name != "code" && name != "token" && name != "access_token") << json(passed[i]).dump();
    }
  }
}

}  // namespace

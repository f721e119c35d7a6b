#pragma once

// A certificate authority and a server certificate for 127.0.0.1 and
// "localhost", made at test time and written as PEM files into a private
// temporary folder that goes away with the object.
//
//   auto tls = TestCertificate::generate();
//   auto server = FakeHttpServer::start_https(tls);
//   CurlClientOptions options; options.ca_file = tls.ca_file();

#include <filesystem>
#include <string>

namespace zadodad::test_fakes {

class TestCertificate {
 public:
  static TestCertificate generate();
  TestCertificate(TestCertificate&& other) noexcept;
  TestCertificate& operator=(TestCertificate&&) = delete;
  TestCertificate(const TestCertificate&) = delete;
  ~TestCertificate();

  // The authority's certificate: what a client trusts.
  std::string ca_file() const { return (folder_ / "ca.pem").string(); }
  // The server's certificate (signed by the authority) and its key.
  std::string cert_file() const { return (folder_ / "server.pem").string(); }
  std::string key_file() const { return (folder_ / "server-key.pem").string(); }

 private:
  explicit TestCertificate(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

}  // namespace zadodad::test_fakes

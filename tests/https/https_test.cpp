// The HTTP client over TLS, against real servers on 127.0.0.1 that https_run.py starts (their
// addresses in HTTPS_* variables) with a test CA that it has made trusted: a good certificate
// downloads and resumes; a certificate for another host name or from an untrusted CA fails the
// download, with the error in the log. libcurl's defaults verify; nothing is set for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win32.h"
#include "tests/support/temp_root.h"
#include "updater/net/http_client.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Wine's Schannel has been seen to accept any certificate. Under Wine a refusal is asked of it
// only where it shows that it checks; on Windows and natively it must always refuse.
bool UnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

class Https : public test_support::TempRootTest {
 protected:
  void SetUp() override {
    if (Env("HTTPS_GOOD").empty()) GTEST_SKIP() << "run through https_run.py";
    if (!Env("HTTPS_NO_TRUST").empty()) GTEST_SKIP() << Env("HTTPS_NO_TRUST");
    package_ = test_support::ReadFileBytes(Env("HTTPS_PACKAGE"));
    ASSERT_FALSE(package_.empty());
  }

  int Get(const std::string& url) {
    return HttpClient::getInstance()->HttpGet(url, "pkg.zip", nullptr, nullptr);
  }

  std::string package_;
};

TEST_F(Https, GoodCertificateDownloads) {
  ASSERT_EQ(Get(Env("HTTPS_GOOD")), 0) << test_support::ReadFileBytes("log.log");
  EXPECT_TRUE(test_support::ReadFileBytes("pkg.zip") == package_);
  EXPECT_FALSE(test_support::Exists("log.log"));
}

TEST_F(Https, GoodCertificateResumes) {
  // The server closes the first download after 100000 bytes: a partial file (libcurl's TLS
  // layers tell it apart from a closed connection differently).
  const int first = Get(Env("HTTPS_RESUME"));
  EXPECT_TRUE(first == CURLE_PARTIAL_FILE || first == CURLE_RECV_ERROR) << first;
  EXPECT_FALSE(test_support::Exists("pkg.zip"));
  const std::string partial = test_support::ReadFileBytes("pkg.zip.part");
  ASSERT_FALSE(partial.empty());
  EXPECT_LE(partial.size(), 100000u);
  ASSERT_EQ(Get(Env("HTTPS_RESUME")), 0) << test_support::ReadFileBytes("log.log");
  EXPECT_EQ(resumeOffset, static_cast<std::int64_t>(partial.size()));
  EXPECT_TRUE(test_support::ReadFileBytes("pkg.zip") == package_);
}

// A certificate that names another host, and one from a CA that nobody trusts.
class BadCertificate : public Https, public ::testing::WithParamInterface<const char*> {};

TEST_P(BadCertificate, FailsTheDownloadWithTheErrorLogged) {
  const int result = Get(Env(GetParam()));
  if (result == 0 && UnderWine()) {
    DeleteFileA("pkg.zip");
    GTEST_SKIP() << "Wine's Schannel accepted the certificate of " << GetParam()
                 << ": it does not verify certificates, so the refusal cannot be shown here";
  }
  EXPECT_NE(result, 0);
  EXPECT_FALSE(test_support::Exists("pkg.zip"));
  // The size query is the first request to meet the certificate: its error is logged.
  const std::string log = test_support::ReadFileBytes("log.log");
  EXPECT_NE(log.find("| HttpClient::getDownloadFileLength | error:"), std::string::npos) << log;
  EXPECT_NE(log.find("| HttpClient::HttpGet | getDownloadFileLength error"), std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(Servers, BadCertificate,
                         ::testing::Values("HTTPS_WRONG_HOST", "HTTPS_UNTRUSTED"),
                         [](const auto& info) {
                           return std::string(info.param) == "HTTPS_WRONG_HOST" ? "WrongHostName"
                                                                                : "UntrustedCa";
                         });

}  // namespace

// The HTTP client against a real server on 127.0.0.1: downloads, resumption, every error-log line,
// and the partial file's fate in each case.
#include "updater/net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/net/test_server.h"
#include "tests/support/temp_root.h"
#include "updater/net/download_progress.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kGet = "HttpClient::HttpGet";
constexpr const char* kLength = "HttpClient::getDownloadFileLength";

struct LogLine {
  std::string operation;
  std::string message;
  bool operator==(const LogLine& other) const {
    return operation == other.operation && message == other.message;
  }
};

std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  return out << "{" << line.operation << ", \"" << line.message << "\"}";
}

std::string ReadFile(const std::string& path) {
  return test_support::ReadFileBytes(path);
}

void WriteFile(const std::string& path, const std::string& content) {
  ASSERT_TRUE(test_support::WriteFileBytes(path, content)) << path;
}

bool Exists(const std::string& path) {
  return test_support::Exists(path);
}

std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// The lines of "log.log" in the current directory. Every line must have the six fields; the
// build date, build time, file name and line number are checked here, the rest is returned.
std::vector<LogLine> ReadLog(std::vector<int>* lineNumbers = nullptr) {
  std::vector<LogLine> lines;
  std::string text = ReadFile("log.log");
  static const std::regex kLine(
      R"(([A-Z][a-z]{2} [ 123][0-9] [0-9]{4}) \| ([0-2][0-9]:[0-5][0-9]:[0-5][0-9]) \| )"
      R"(HttpClient\.cpp \| ([1-9][0-9]*) \| ([^|]*) \| (.*))");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "unterminated log line";
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) {
      ADD_FAILURE() << "malformed log line: " << line;
      continue;
    }
    if (lineNumbers) lineNumbers->push_back(std::stoi(m[3]));
    lines.push_back({m[4], m[5]});
  }
  return lines;
}

struct Report {
  double speed, remaining, percent;
};

int RecordReport(void* userData, double speed, double remaining, double percent) {
  static_cast<std::vector<Report>*>(userData)->push_back({speed, remaining, percent});
  return 0;
}

std::atomic<std::int64_t> tick{0};
// Each reading a second later than the last, so every progress call reports.
std::int64_t AdvancingClock() {
  return ++tick;
}
// Never moving, so only the first call after an older report reports.
std::int64_t StoppedClock() {
  return 1000000;
}

// Each test in its own current directory, where the client writes "log.log".
class HttpClientTest : public test_support::TempRootTest {
 protected:
  void SetUp() override {
    client_ = HttpClient::getInstance();
    SetProgressClock(AdvancingClock);
    tick = 1000;
    lastReportTime = 0;
  }

  void TearDown() override { SetProgressClock(nullptr); }

  int Get(const std::string& url, const std::string& path = "pkg.zip") {
    return client_->HttpGet(url, path, &reports_, RecordReport);
  }

  std::vector<TestServer::Seen> Gets() {
    std::vector<TestServer::Seen> gets;
    for (const auto& seen : server_.Requests())
      if (seen.method == "GET") gets.push_back(seen);
    return gets;
  }

  HttpClient* client_ = nullptr;
  TestServer server_;
  std::vector<Report> reports_;
};

TEST_F(HttpClientTest, FullDownloadReplacesTheTargetAndLeavesNoPartialFile) {
  const std::string package = Pattern(300000, 1);
  server_.SetContent(package);
  WriteFile("pkg.zip", "the old package");

  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(ReadFile("pkg.zip"), package);
  EXPECT_FALSE(Exists("pkg.zip.part"));
  EXPECT_FALSE(Exists("log.log"));
  EXPECT_EQ(remoteLength, 300000.0);
  EXPECT_EQ(resumeOffset, 0);

  auto seen = server_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "HEAD");
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].range, "");
  // Two easy handles, two connections.
  EXPECT_NE(seen[0].remotePort, seen[1].remotePort);
}

TEST_F(HttpClientTest, InterruptedDownloadResumesWithARangeAndAppends) {
  const std::string package = Pattern(300000, 2);
  server_.SetContent(package);
  WriteFile("pkg.zip", "the old package");

  server_.DropAfter(100000);
  EXPECT_EQ(Get(server_.Url("/package")), CURLE_PARTIAL_FILE);
  EXPECT_EQ(ReadFile("pkg.zip"), "the old package");
  EXPECT_EQ(ReadFile("pkg.zip.part"), package.substr(0, 100000));
  EXPECT_EQ(ReadLog(), (std::vector<LogLine>{{kGet, "error:18:Transferred a partial file"}}));

  server_.DropAfter(0);
  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(resumeOffset, 100000);
  auto gets = Gets();
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[1].range, "bytes=100000-");
  EXPECT_EQ(ReadFile("pkg.zip"), package);
  EXPECT_FALSE(Exists("pkg.zip.part"));
  EXPECT_EQ(ReadLog().size(), 1u);
}

struct FailureCase {
  const char* name;
  std::string url;  // "/..." is a path on the test server
  int result;
  std::vector<LogLine> log;
  bool getMade;  // the GET reached the server, after the partial file was opened
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class HttpClientFailure : public HttpClientTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HttpClientFailure, LogsItsLinesAndKeepsTheTarget) {
  const FailureCase& c = GetParam();
  server_.SetContent(Pattern(1000, 3));
  WriteFile("pkg.zip", "the old package");
  std::string url = c.url.rfind("/", 0) == 0 ? server_.Url(c.url) : c.url;

  EXPECT_EQ(Get(url), c.result);
  EXPECT_EQ(ReadLog(), c.log);
  EXPECT_EQ(ReadFile("pkg.zip"), "the old package");
  EXPECT_EQ(!Gets().empty(), c.getMade);
  // The partial file is made only once the size is known, and then kept for the next run.
  EXPECT_EQ(Exists("pkg.zip.part"), c.getMade);
  if (c.getMade) {
    EXPECT_EQ(fs::file_size("pkg.zip.part"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientFailure,
    ::testing::Values(
        FailureCase{
            "NotFound",
            "/status/404",
            CURLE_HTTP_RETURNED_ERROR,
            {{kGet, "error:22:HTTP response code said error"}, {kGet, "HTTP error code:404"}},
            true},
        FailureCase{
            "ServerError",
            "/status/500",
            CURLE_HTTP_RETURNED_ERROR,
            {{kGet, "error:22:HTTP response code said error"}, {kGet, "HTTP error code:500"}},
            true},
        FailureCase{"NoContentLength",
                    "/unsized",
                    kHttpClientError,
                    {{kGet, "getDownloadFileLength error"}},
                    false},
        FailureCase{
            "UnsupportedScheme",
            "nope://127.0.0.1/package",
            kHttpClientError,
            {{kLength, "error:1:Unsupported protocol"}, {kGet, "getDownloadFileLength error"}},
            false},
        FailureCase{"NobodyListening",
                    "http://127.0.0.1:1/package",
                    kHttpClientError,
                    {{kLength, "error:7:Couldn't connect to server"},
                     {kGet, "getDownloadFileLength error"}},
                    false},
        // Only web addresses are fetched.
        FailureCase{
            "FileAddress",
            "file:///etc/hostname",
            kHttpClientError,
            {{kLength, "error:1:Unsupported protocol"}, {kGet, "getDownloadFileLength error"}},
            false},
        FailureCase{
            "FtpAddress",
            "ftp://127.0.0.1:1/package",
            kHttpClientError,
            {{kLength, "error:1:Unsupported protocol"}, {kGet, "getDownloadFileLength error"}},
            false},
        // libcurl refuses option strings over 8 MB.
        FailureCase{"AddressRefusedByTheOption",
                    "http://127.0.0.1/" + std::string(8 * 1024 * 1024, 'a'),
                    kHttpClientError,
                    {{kLength, "curl_easy_setopt error"}, {kGet, "getDownloadFileLength error"}},
                    false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(HttpClientTest, MissingTargetDirectoryLogsThePartialPath) {
  server_.SetContent(Pattern(1000, 4));
  std::vector<int> lineNumbers;

  EXPECT_EQ(Get(server_.Url("/package"), "missing/pkg.zip"), kHttpClientError);
  EXPECT_EQ(ReadLog(&lineNumbers),
            (std::vector<LogLine>{{kGet, "file open failed"}, {kGet, "missing/pkg.zip.part"}}));
  ASSERT_EQ(lineNumbers.size(), 2u);
  EXPECT_NE(lineNumbers[0], lineNumbers[1]);
  // The size was asked for; nothing was fetched.
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].method, "HEAD");
  EXPECT_FALSE(Exists("missing"));
}

TEST_F(HttpClientTest, ZeroSizeFromTheHeadIsAcceptedAndShowsZeroPercent) {
  server_.SetContent("");

  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(remoteLength, 0.0);
  EXPECT_TRUE(Exists("pkg.zip"));
  EXPECT_EQ(ReadFile("pkg.zip"), "");
  for (const Report& r : reports_) {
    EXPECT_EQ(r.percent, 0.0);
    EXPECT_TRUE(std::isfinite(r.remaining));
  }
}

TEST_F(HttpClientTest, ResumedReportsCountThePartialFileAsDone) {
  const std::string package = Pattern(400000, 7);
  server_.SetContent(package);
  WriteFile("pkg.zip.part", package.substr(0, 200000));
  server_.SendSlowly(10000, 2);

  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(ReadFile("pkg.zip"), package);
  bool computed = false;
  for (const Report& r : reports_) {
    if (r.percent == 0.0) continue;  // before libcurl knows the size or the speed
    computed = true;
    EXPECT_GE(r.percent, 50.0);
    EXPECT_LE(r.percent, 100.0);
    EXPECT_GE(r.remaining, 0.0);
  }
  EXPECT_TRUE(computed);
  EXPECT_EQ(reports_.back().percent, 100.0);
}

TEST_F(HttpClientTest, ReportsAtMostOncePerSecond) {
  server_.SetContent(Pattern(200000, 8));
  server_.SendSlowly(10000, 2);
  SetProgressClock(StoppedClock);

  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(reports_.size(), 1u);  // the first call, then the same second throughout
  reports_.clear();
  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_TRUE(reports_.empty());
}

struct WholePartialCase {
  const char* name;
  size_t partialSize;
};

void PrintTo(const WholePartialCase& c, std::ostream* out) {
  *out << c.name;
}

class PartialAsLargeAsTheFile : public HttpClientTest,
                                public ::testing::WithParamInterface<WholePartialCase> {};

TEST_P(PartialAsLargeAsTheFile, IsDiscardedAndTheDownloadStartsAfresh) {
  const std::string package = Pattern(100000, 9);
  server_.SetContent(package);
  WriteFile("pkg.zip.part", Pattern(GetParam().partialSize, 10));

  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(ReadFile("pkg.zip"), package);
  EXPECT_FALSE(Exists("pkg.zip.part"));
  EXPECT_EQ(ReadLog(),
            (std::vector<LogLine>{{kGet, "partial file discarded, downloading afresh"}}));
  auto gets = Gets();
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].range, "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, PartialAsLargeAsTheFile,
                         ::testing::Values(WholePartialCase{"SameSize", 100000},
                                           WholePartialCase{"Larger", 150000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A HEAD answered with an error page reports the page's size, not the file's: a partial file
// larger than the page is kept through the failed run, and the next run resumes it.
TEST_F(HttpClientTest, PartialFileSurvivesAnErrorPageAndResumesLater) {
  const std::string package = Pattern(100000, 16);
  server_.SetContent(package);
  WriteFile("pkg.zip.part", package.substr(0, 30000));

  server_.FailWith(503);
  EXPECT_EQ(Get(server_.Url("/package")), CURLE_HTTP_RETURNED_ERROR);
  EXPECT_EQ(remoteLength, 10.0);
  EXPECT_TRUE(ReadFile("pkg.zip.part") == package.substr(0, 30000));
  EXPECT_EQ(ReadLog(), (std::vector<LogLine>{{kGet, "error:22:HTTP response code said error"},
                                             {kGet, "HTTP error code:503"}}));

  server_.FailWith(0);
  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_TRUE(ReadFile("pkg.zip") == package);
  EXPECT_FALSE(Exists("pkg.zip.part"));
  auto gets = Gets();
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].range, "bytes=30000-");
  EXPECT_EQ(gets[1].range, "bytes=30000-");
}

TEST_F(HttpClientTest, ServerIgnoringTheRangeMakesOneFreshStart) {
  const std::string package = Pattern(100000, 11);
  server_.SetContent(package);
  server_.IgnoreRange(true);
  WriteFile("pkg.zip.part", package.substr(0, 30000));

  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(ReadFile("pkg.zip"), package);
  EXPECT_FALSE(Exists("pkg.zip.part"));
  EXPECT_EQ(ReadLog(), (std::vector<LogLine>{
                           {kGet, "error:33:Requested range was not delivered by the server"},
                           {kGet, "partial file discarded, downloading afresh"}}));
  auto gets = Gets();
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].range, "bytes=30000-");
  EXPECT_EQ(gets[1].range, "");
}

TEST_F(HttpClientTest, FileShrunkBetweenRunsIsFetchedAfresh) {
  server_.SetContent(Pattern(300000, 12));
  server_.DropAfter(200000);
  EXPECT_EQ(Get(server_.Url("/package")), CURLE_PARTIAL_FILE);

  // The new file is smaller than what the last run left.
  const std::string package = Pattern(150000, 13);
  server_.SetContent(package);
  server_.DropAfter(0);
  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(ReadFile("pkg.zip"), package);
  EXPECT_EQ(ReadLog(),
            (std::vector<LogLine>{{kGet, "error:18:Transferred a partial file"},
                                  {kGet, "partial file discarded, downloading afresh"}}));
}

TEST_F(HttpClientTest, FileShrunkBetweenHeadAndGetFailsWithoutWedgingTheNextRun) {
  const std::string package = Pattern(50000, 14);
  server_.SetContent(Pattern(300000, 14));
  server_.SetGetContent(package);
  WriteFile("pkg.zip.part", Pattern(100000, 15));

  // The HEAD announced more than the partial file holds; the GET's file is shorter than it.
  EXPECT_EQ(Get(server_.Url("/package")), CURLE_HTTP_RETURNED_ERROR);
  EXPECT_EQ(ReadLog(), (std::vector<LogLine>{{kGet, "error:22:HTTP response code said error"},
                                             {kGet, "HTTP error code:416"}}));

  server_.SetContent(package);
  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(ReadFile("pkg.zip"), package);
}

TEST_F(HttpClientTest, TargetThatCannotBeDeletedIsAFailure) {
  const std::string package = Pattern(100000, 16);
  server_.SetContent(package);
  WriteFile("pkg.zip", "the old package");
  ASSERT_TRUE(SetFileAttributesA("pkg.zip", FILE_ATTRIBUTE_READONLY));

  EXPECT_EQ(Get(server_.Url("/package")), kHttpClientError);
  EXPECT_EQ(ReadLog(), (std::vector<LogLine>{{kGet, "delete file failed:pkg.zip"}}));
  EXPECT_EQ(ReadFile("pkg.zip"), "the old package");
  EXPECT_EQ(ReadFile("pkg.zip.part"), package);

  // Once the target can go, the next run succeeds despite the complete partial file.
  ASSERT_TRUE(SetFileAttributesA("pkg.zip", FILE_ATTRIBUTE_NORMAL));
  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(ReadFile("pkg.zip"), package);
}

TEST_F(HttpClientTest, DirectoryAtTheTargetIsAFailure) {
  server_.SetContent(Pattern(1000, 17));
  ASSERT_TRUE(test_support::MakeDirectory("pkg.zip"));

  EXPECT_EQ(Get(server_.Url("/package")), kHttpClientError);
  EXPECT_EQ(ReadLog(), (std::vector<LogLine>{{kGet, "delete file failed:pkg.zip"}}));
  EXPECT_TRUE(test_support::IsDirectoryPath("pkg.zip"));
}

TEST_F(HttpClientTest, PartialFileThatCannotBeRenamedIsAFailure) {
  const std::string package = Pattern(100000, 18);
  server_.SetContent(package);
  // Another handle on the partial file that does not share deletion keeps it from being renamed,
  // while still letting the download append to it.
  HANDLE holder = CreateFileA("pkg.zip.part", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  EXPECT_EQ(Get(server_.Url("/package")), kHttpClientError);
  CloseHandle(holder);
  EXPECT_EQ(ReadLog(), (std::vector<LogLine>{{kGet, "rename file failed:pkg.zip.part"}}));
  EXPECT_EQ(ReadFile("pkg.zip.part"), package);
  EXPECT_FALSE(Exists("pkg.zip"));

  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(ReadFile("pkg.zip"), package);
}

TEST_F(HttpClientTest, PartialFileOfMoreThanTwoGibibytesResumesAtItsSize) {
  const std::uint64_t whole = (std::uint64_t{1} << 31) + 65536;
  const std::uint64_t kept = (std::uint64_t{1} << 31) + 1000;
  server_.SetGeneratedContent(whole);
  // Sparse: the kept part's bytes do not matter, only its size.
  WriteFile("pkg.zip.part", "");
  fs::resize_file("pkg.zip.part", kept);

  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(resumeOffset, static_cast<std::int64_t>(kept));
  auto gets = Gets();
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].range, "bytes=" + std::to_string(kept) + "-");
  ASSERT_EQ(fs::file_size("pkg.zip"), whole);
  std::ifstream in("pkg.zip", std::ios::binary);
  in.seekg(static_cast<std::streamoff>(kept));
  std::string tail(static_cast<size_t>(whole - kept), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  for (size_t i = 0; i < tail.size(); ++i)
    ASSERT_EQ(tail[i], TestServer::GeneratedByte(kept + i)) << i;
}

// Some servers refuse a range with 416 and no Content-Range; libcurl lets that pass as a complete
// transfer of nothing. The stale partial file must not become the package: one fresh start.
TEST_F(HttpClientTest, RangeRefusedWithoutContentRangeStartsAfreshOnce) {
  const std::string package = Pattern(100000, 20);
  server_.SetContent(package);
  server_.RefuseRanges(true);
  WriteFile("pkg.zip.part", Pattern(30000, 21));

  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(ReadFile("pkg.zip"), package);
  EXPECT_FALSE(Exists("pkg.zip.part"));
  auto gets = Gets();
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].range, "bytes=30000-");
  EXPECT_EQ(gets[1].range, "");
  const std::vector<LogLine> log = ReadLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), (LogLine{kGet, "partial file discarded, downloading afresh"}));
}

// A body without a length ends where the connection closes; one that closes early is not the
// package the HEAD announced. It stays as the partial file, and the next run resumes it.
TEST_F(HttpClientTest, CloseDelimitedBodyEndingShortIsAFailureAndResumesLater) {
  const std::string package = Pattern(100000, 22);
  server_.SetContent(package);
  server_.CloseAfter(60000);

  EXPECT_EQ(Get(server_.Url("/package")), CURLE_PARTIAL_FILE);
  EXPECT_FALSE(Exists("pkg.zip"));
  EXPECT_EQ(ReadFile("pkg.zip.part"), package.substr(0, 60000));
  EXPECT_EQ(ReadLog(),
            (std::vector<LogLine>{{kGet, "file shorter than announced:60000 of 100000"}}));

  server_.CloseAfter(0);
  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_EQ(ReadFile("pkg.zip"), package);
  EXPECT_EQ(Gets().back().range, "bytes=60000-");
}

// A complete partial file that cannot be discarded is not resumed onto: the run fails before any
// GET, and neither file changes.
TEST_F(HttpClientTest, PartialFileThatCannotBeDiscardedIsAFailure) {
  server_.SetContent(Pattern(1000, 23));
  const std::string stale = Pattern(1000, 24);
  WriteFile("pkg.zip.part", stale);
  ASSERT_TRUE(SetFileAttributesA("pkg.zip.part", FILE_ATTRIBUTE_READONLY));

  EXPECT_EQ(Get(server_.Url("/package")), kHttpClientError);
  ASSERT_TRUE(SetFileAttributesA("pkg.zip.part", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(ReadLog(), (std::vector<LogLine>{{kGet, "delete file failed:pkg.zip.part"}}));
  EXPECT_TRUE(Gets().empty());
  EXPECT_EQ(ReadFile("pkg.zip.part"), stale);
  EXPECT_FALSE(Exists("pkg.zip"));
}

// A resume asks for the range only of the file the partial one was begun from (If-Range with its
// ETag, else its Last-Modified): a file replaced between the runs by one of the same size comes
// whole instead of being spliced onto the old bytes. A server that sends neither is resumed as
// before.
struct ValidatorCase {
  const char* name;
  std::string etag, lastModified;        // of the first file
  std::string newEtag, newLastModified;  // of the file the second run finds
  bool replaced;                         // the second run finds another file
  std::string ifRange;                   // what the resume sends
};

void PrintTo(const ValidatorCase& c, std::ostream* out) {
  *out << c.name;
}

class ResumeValidator : public HttpClientTest,
                        public ::testing::WithParamInterface<ValidatorCase> {};

TEST_P(ResumeValidator, ResumesOnlyTheSameFile) {
  const ValidatorCase& c = GetParam();
  const std::string first = Pattern(100000, 25);
  const std::string second = c.replaced ? Pattern(100000, 26) : first;
  server_.SetContent(first);
  server_.SetValidators(c.etag, c.lastModified);
  server_.DropAfter(30000);
  EXPECT_EQ(Get(server_.Url("/package")), CURLE_PARTIAL_FILE);

  server_.DropAfter(0);
  server_.SetContent(second);
  server_.SetValidators(c.newEtag, c.newLastModified);
  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_TRUE(ReadFile("pkg.zip") == second);
  EXPECT_FALSE(Exists("pkg.zip.part"));
  EXPECT_FALSE(Exists("pkg.zip.part.validator"));
  auto gets = Gets();
  ASSERT_EQ(gets.size(), c.replaced ? 3u : 2u);
  EXPECT_EQ(gets[1].range, "bytes=30000-");
  EXPECT_EQ(gets[1].ifRange, c.ifRange);
  if (c.replaced) {
    EXPECT_EQ(gets[2].range, "");
    EXPECT_EQ(ReadLog().back(), (LogLine{kGet, "partial file discarded, downloading afresh"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeValidator,
    ::testing::Values(ValidatorCase{"SameEtag", "\"v1\"", "", "\"v1\"", "", false, "\"v1\""},
                      ValidatorCase{"NewEtag", "\"v1\"", "", "\"v2\"", "", true, "\"v1\""},
                      ValidatorCase{"WeakEtag", "W/\"v1\"", "", "W/\"v2\"", "", true, "W/\"v1\""},
                      ValidatorCase{"EtagBeforeDate", "\"v1\"", "Mon, 28 Dec 2026 10:00:00 GMT",
                                    "\"v2\"", "Mon, 28 Dec 2026 10:00:00 GMT", true, "\"v1\""},
                      ValidatorCase{"SameDate", "", "Mon, 28 Dec 2026 10:00:00 GMT", "",
                                    "Mon, 28 Dec 2026 10:00:00 GMT", false,
                                    "Mon, 28 Dec 2026 10:00:00 GMT"},
                      ValidatorCase{"NewDate", "", "Mon, 28 Dec 2026 10:00:00 GMT", "",
                                    "Tue, 29 Dec 2026 11:00:00 GMT", true,
                                    "Mon, 28 Dec 2026 10:00:00 GMT"},
                      ValidatorCase{"Neither", "", "", "", "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Bodies that do not keep to the announced length: a larger Content-Length, no length at all
// with more bytes, a body that never ends. Each is a failed download; the partial file never
// grows past the file's length and keeps only what earlier runs brought, and the next run
// against a sound server completes the package.
struct LongBodyCase {
  const char* name;
  size_t announced;  // the HEAD's length
  size_t partial;    // bytes an earlier run left
  void (*bend)(TestServer&);
};

void PrintTo(const LongBodyCase& c, std::ostream* out) {
  *out << c.name;
}

class LongBody : public HttpClientTest, public ::testing::WithParamInterface<LongBodyCase> {};

TEST_P(LongBody, FailsWithoutWritingPastTheAnnouncedLength) {
  const LongBodyCase& c = GetParam();
  const std::string package = Pattern(c.announced, 30);
  server_.SetContent(package);
  if (c.partial != 0) WriteFile("pkg.zip.part", package.substr(0, c.partial));
  c.bend(server_);

  EXPECT_EQ(Get(server_.Url("/package")), CURLE_FILESIZE_EXCEEDED);
  EXPECT_EQ(ReadLog(), (std::vector<LogLine>{{kGet, "error:63:Maximum file size exceeded"}}));
  EXPECT_FALSE(Exists("pkg.zip"));
  const std::string kept = ReadFile("pkg.zip.part");
  EXPECT_EQ(kept.size(), c.partial);
  EXPECT_TRUE(kept == package.substr(0, c.partial));
  EXPECT_EQ(test_support::NamesIn(temp.CurrentDir()),
            (std::set<std::string>{"log.log", "pkg.zip.part"}));

  server_.EndlessGet(false);
  server_.CloseAfter(0);
  server_.SetGetContent(package);
  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_TRUE(ReadFile("pkg.zip") == package);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongBody,
    ::testing::Values(LongBodyCase{"LargerContentLength", 100000, 0,
                                   [](TestServer& s) { s.SetGetContent(Pattern(500000, 31)); }},
                      LongBodyCase{"LargerRangeOnResume", 100000, 40000,
                                   [](TestServer& s) { s.SetGetContent(Pattern(500000, 31)); }},
                      LongBodyCase{"LongerWithoutLength", 100000, 0,
                                   [](TestServer& s) {
                                     s.SetGetContent(Pattern(500000, 31));
                                     s.CloseAfter(500000);
                                   }},
                      LongBodyCase{"Endless", 300000, 0, [](TestServer& s) { s.EndlessGet(true); }},
                      LongBodyCase{"EmptyFileWithABody", 0, 0,
                                   [](TestServer& s) { s.SetGetContent(Pattern(200000, 31)); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A redirect's page, or any other answer than the file, never reaches the partial file: the
// download fails as an error status does, and what an earlier run left stays for the next.
class OtherStatus : public HttpClientTest, public ::testing::WithParamInterface<int> {};

TEST_P(OtherStatus, IsAFailureAndItsPageIsNotStored) {
  const int status = GetParam();
  const std::string package = Pattern(100000, 32);
  server_.SetContent(package);
  for (bool headToo : {false, true}) {
    SCOPED_TRACE(headToo ? "HEAD and GET" : "GET only");
    ASSERT_TRUE(DeleteFileA("log.log") || GetLastError() == ERROR_FILE_NOT_FOUND);
    for (size_t partial : {size_t{0}, size_t{30000}}) {
      SCOPED_TRACE(partial);
      WriteFile("pkg.zip.part", package.substr(0, partial));
      server_.FailWith(headToo ? status : 0);
      server_.GetWith(status);

      EXPECT_EQ(Get(server_.Url("/package")), CURLE_HTTP_RETURNED_ERROR);
      const std::string kept = ReadFile("pkg.zip.part");
      EXPECT_EQ(kept.size(), partial);
      EXPECT_TRUE(kept == package.substr(0, partial));
      EXPECT_FALSE(Exists("pkg.zip"));
      const std::vector<LogLine> log = ReadLog();
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[log.size() - 2], (LogLine{kGet, "error:22:HTTP response code said error"}));
      EXPECT_EQ(log.back(), (LogLine{kGet, "HTTP error code:" + std::to_string(status)}));
    }
  }
  server_.FailWith(0);
  server_.GetWith(0);
  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_TRUE(ReadFile("pkg.zip") == package);
  EXPECT_EQ(Gets().back().range, "bytes=30000-");
}

INSTANTIATE_TEST_SUITE_P(Statuses, OtherStatus, ::testing::Values(301, 302, 303, 307, 308, 204));

// The manifest's size and the HEAD's length must agree; the download does not start otherwise.
TEST_F(HttpClientTest, SizeThatDiffersFromTheManifestFailsBeforeTheGet) {
  const std::string package = Pattern(1000, 33);
  server_.SetContent(package);

  EXPECT_EQ(client_->HttpGet(server_.Url("/package"), "pkg.zip", &reports_, RecordReport, 999.0),
            kHttpClientError);
  EXPECT_EQ(ReadLog(),
            (std::vector<LogLine>{{kGet, "size differs from the manifest:1000, not 999"}}));
  EXPECT_TRUE(Gets().empty());
  EXPECT_FALSE(Exists("pkg.zip.part"));

  // The same size, or one that is no whole number of bytes (shown only), lets it through.
  for (double size : {1000.0, 999.5}) {
    ASSERT_EQ(client_->HttpGet(server_.Url("/package"), "pkg.zip", &reports_, RecordReport, size),
              0);
    EXPECT_TRUE(ReadFile("pkg.zip") == package);
  }
}

// A server that stops sending but keeps the connection open: after a minute below 1 KiB a second
// the download fails, and the partial file keeps what came for the next run. These wait out the
// product's own limits.
TEST_F(HttpClientTest, StalledBodyFailsAndKeepsThePartialFile) {
  const std::string package = Pattern(300000, 34);
  server_.SetContent(package);
  server_.StallAfter(100000);

  EXPECT_EQ(Get(server_.Url("/package")), CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(ReadLog(), (std::vector<LogLine>{{kGet, "error:28:Timeout was reached"}}));
  EXPECT_EQ(ReadFile("pkg.zip.part"), package.substr(0, 100000));

  server_.StallAfter(0);
  ASSERT_EQ(Get(server_.Url("/package")), 0);
  EXPECT_TRUE(ReadFile("pkg.zip") == package);
  EXPECT_EQ(Gets().back().range, "bytes=100000-");
}

TEST_F(HttpClientTest, StalledHeadFails) {
  server_.SetContent(Pattern(1000, 35));
  server_.StallHead(true);

  EXPECT_EQ(Get(server_.Url("/package")), kHttpClientError);
  EXPECT_EQ(ReadLog(), (std::vector<LogLine>{{kLength, "error:28:Timeout was reached"},
                                             {kGet, "getDownloadFileLength error"}}));
  EXPECT_FALSE(Exists("pkg.zip.part"));
}

// Links where the download works: at a level of the download directory below the documents
// folder, at the partial file, at its validator, at the package. The download refuses each
// before it asks the server for anything, and nothing outside is written or deleted.
class DownloadLinks : public HttpClientTest {
 protected:
  void SetUp() override {
    HttpClientTest::SetUp();
    outside_ = temp.Path("outside");
    ASSERT_TRUE(test_support::MakeDirectory(outside_));
    ASSERT_TRUE(test_support::MakeDirectory(outside_ + "\\update"));
    for (const char* name :
         {"victim", "update\\pkg.zip", "update\\pkg.zip.part", "update\\pkg.zip.part.validator"})
      WriteFile(outside_ + "\\" + name, std::string("outside ") + name);
    // Under Wine the documents folder is the prefix's own, shared by the test processes.
    tbn_ = temp.DocumentsDir() + "\\tbn-" + std::to_string(GetCurrentProcessId());
    update_ = tbn_ + "\\update";
  }

  void TearDown() override {
    EXPECT_TRUE(test_support::RemoveTree(tbn_));
    HttpClientTest::TearDown();
  }

  // What lies outside, file by file.
  std::map<std::string, std::string> Outside() {
    std::map<std::string, std::string> files;
    for (const std::string& dir : {outside_, outside_ + "\\update"}) {
      for (const std::string& name : test_support::NamesIn(dir)) {
        const std::string path = dir + "\\" + name;
        if (!test_support::IsDirectoryPath(path)) files[path] = ReadFile(path);
      }
    }
    return files;
  }

  std::string outside_, tbn_, update_;
};

TEST_F(DownloadLinks, AreRefusedAndNothingOutsideChanges) {
  const std::string package = Pattern(1000, 36);
  server_.SetContent(package);
  const std::map<std::string, std::string> before = Outside();
  struct Place {
    const char* name;
    std::string link, target;
    bool directory;
  };
  const std::string pkg = update_ + "\\pkg.zip";
  const Place places[] = {
      {"download directory", update_, outside_ + "\\update", true},
      {"its parent", tbn_, outside_, true},
      {"partial file", pkg + ".part", outside_ + "\\victim", false},
      {"validator", pkg + ".part.validator", outside_ + "\\victim", false},
      {"package", pkg, outside_ + "\\victim", false},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    ASSERT_TRUE(test_support::RemoveTree(tbn_));
    ASSERT_TRUE(DeleteFileA("log.log") || GetLastError() == ERROR_FILE_NOT_FOUND);
    if (place.link != tbn_) {
      ASSERT_TRUE(test_support::MakeDirectory(tbn_));
    }
    if (!place.directory) {
      ASSERT_TRUE(test_support::MakeDirectory(update_));
    }
    if (!test_support::MakeSymbolicLink(place.target, place.link, place.directory)) {
      GTEST_SKIP() << "no symbolic links here";
    }
    const size_t requests = server_.Requests().size();

    EXPECT_EQ(Get(server_.Url("/package"), pkg), kHttpClientError);
    const std::vector<LogLine> log = ReadLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].operation, kGet);
    EXPECT_EQ(log[0].message.rfind("link in the download path:", 0), 0u) << log[0].message;
    EXPECT_EQ(server_.Requests().size(), requests);
    EXPECT_EQ(Outside(), before);
  }

  // Without links the same place downloads, and the documents folder itself may be a link (as
  // a redirected profile folder is).
  ASSERT_TRUE(test_support::RemoveTree(tbn_));
  ASSERT_TRUE(test_support::MakeDirectory(tbn_));
  ASSERT_TRUE(test_support::MakeDirectory(update_));
  ASSERT_EQ(Get(server_.Url("/package"), pkg), 0);
  EXPECT_TRUE(ReadFile(pkg) == package);
  EXPECT_EQ(Outside(), before);
}

// A link put at the package's name while the transfer runs is found before the partial file is
// renamed over it.
TEST_F(DownloadLinks, LinkPlacedDuringTheTransferIsRefusedBeforeTheRename) {
  const std::string package = Pattern(300000, 37);
  server_.SetContent(package);
  server_.SendSlowly(50000, 1);
  const std::map<std::string, std::string> before = Outside();
  ASSERT_TRUE(test_support::MakeDirectory(tbn_));
  ASSERT_TRUE(test_support::MakeDirectory(update_));
  struct Placing {
    std::string link, target;
    bool placed = false, refused = false;
  } placing{update_ + "\\pkg.zip", outside_ + "\\victim"};
  auto place = [](void* data, double, double, double) {
    auto* p = static_cast<Placing*>(data);
    if (!p->placed) {
      p->placed = true;
      p->refused = !test_support::MakeSymbolicLink(p->target, p->link, false);
    }
    return 0;
  };

  const int result =
      client_->HttpGet(server_.Url("/package"), update_ + "\\pkg.zip", &placing, place);
  ASSERT_TRUE(placing.placed);
  if (placing.refused) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(result, kHttpClientError);
  EXPECT_EQ(Outside(), before);
  EXPECT_TRUE(ReadFile(update_ + "\\pkg.zip.part") == package);
}

}  // namespace

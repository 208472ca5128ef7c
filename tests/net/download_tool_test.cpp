// The download tool: its JSON lines, its exit status and its log, against the test server.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/net/test_server.h"
#include "tests/support/temp_root.h"

namespace {

struct ToolRun {
  std::vector<std::string> lines;
  int status;
};

// `prefix` goes before the tool's name in the shell command.
ToolRun RunTool(const std::string& url, const std::string& file, const std::string& prefix = "") {
  ToolRun run;
  std::string command = prefix + std::string(DOWNLOAD_TOOL) + " '" + url + "' '" + file + "'";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return {{}, -1};
  std::string line;
  for (int c; (c = std::fgetc(out)) != EOF;) {
    if (c == '\n') {
      run.lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  EXPECT_EQ(line, "") << "unterminated output";
  int status = pclose(out);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
  return s;
}

class DownloadTool : public test_support::TempRootTest {
 protected:
  TestServer server_;
};

TEST_F(DownloadTool, PrintsReportsThenTheResult) {
  const std::string package(300000, 'p');
  server_.SetContent(package);
  server_.SendSlowly(30000, 5);

  ToolRun run = RunTool(server_.Url("/package"), "pkg.zip");
  EXPECT_EQ(run.status, 0);
  ASSERT_GE(run.lines.size(), 2u);  // the first progress call always reports
  static const std::regex kReport(
      R"(\{"speed":-?[0-9]+\.[0-9],"remaining":-?[0-9]+\.[0-9],"percent":-?[0-9]+\.[0-9]\})");
  for (size_t i = 0; i + 1 < run.lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(run.lines[i], kReport)) << run.lines[i];
  EXPECT_EQ(run.lines.back(), R"({"result":0})");
  EXPECT_EQ(test_support::ReadFileBytes("pkg.zip"), package);
  EXPECT_FALSE(test_support::Exists("log.log"));
}

TEST_F(DownloadTool, FailureExitsWithOneAndLogsInTheCurrentDirectory) {
  ToolRun run = RunTool(server_.Url("/status/404"), "pkg.zip");
  EXPECT_EQ(run.status, 1);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back(), R"({"result":22})");
  std::string log = test_support::ReadFileBytes("log.log");
  EXPECT_NE(log.find(" | HttpClient::HttpGet | HTTP error code:404"), std::string::npos) << log;
}

// A file-size limit (SIGXFSZ ignored, so writes past it fail with EFBIG, as on a full disk) at
// points inside a write, inside the last buffered piece that only the close writes, and one byte
// short: the result is a write failure, the package never appears under its name, and a later
// run without the limit resumes what was written and ends with the whole package.
TEST_F(DownloadTool, WriteFailureIsAFailureAndNeverAWholeLookingPackage) {
  const std::string package = Pattern(300000);
  server_.SetContent(package);
  for (size_t limit : {size_t{1000}, size_t{150001}, package.size() - 100, package.size() - 1}) {
    SCOPED_TRACE(limit);
    std::remove("pkg.zip.part");
    std::remove("log.log");
    ToolRun run = RunTool(server_.Url("/package"), "pkg.zip",
                          "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(limit) + " ");
    EXPECT_EQ(run.status, 1);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), R"({"result":23})");
    EXPECT_FALSE(test_support::Exists("pkg.zip"));
    const std::string part = test_support::ReadFileBytes("pkg.zip.part");
    EXPECT_LE(part.size(), limit);
    EXPECT_TRUE(part == package.substr(0, part.size()));
    // libcurl's write error, or the close's when only the close wrote the last piece.
    const std::string log = test_support::ReadFileBytes("log.log");
    EXPECT_TRUE(log.find("| error:23:") != std::string::npos ||
                log.find("| file write failed:pkg.zip.part") != std::string::npos)
        << log;

    run = RunTool(server_.Url("/package"), "pkg.zip");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(test_support::ReadFileBytes("pkg.zip") == package);
    std::remove("pkg.zip");
  }
}

}  // namespace

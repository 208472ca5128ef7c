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

ToolRun RunTool(const std::string& url, const std::string& file) {
  ToolRun run;
  std::string command = std::string(DOWNLOAD_TOOL) + " '" + url + "' '" + file + "'";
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

}  // namespace

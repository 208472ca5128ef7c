// The installation steps on the work pool against the same steps on one worker, on the same
// trees: the same files, results and log lines for 1, 2 and 16 workers.
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/install/install_fixture.h"
#include "updater/install/verification.h"
#include "updater/log/daily_log.h"
#include "updater/util/md5.h"

namespace install_test {
namespace {

constexpr unsigned kWorkerCounts[] = {1, 2, 16};

// The name of listed file i, spread over directories as a package's files are.
std::string ListedName(size_t i) {
  return "dir" + std::to_string(i % 7) + "\\file" + std::to_string(i) + ".dll";
}

fs::path HostName(const std::string& listed) {
  std::string s = listed;
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return fs::path(s);
}

class ParallelSteps : public InstallFixture {
 protected:
  // Lays out `count` installed files, each listed with its own digest.
  std::map<std::string, std::string> LayListedFiles(size_t count) {
    std::map<std::string, std::string> list;
    for (size_t i = 0; i < count; ++i) {
      std::string content = "content of file " + std::to_string(i) + std::string(i % 300, 'x');
      WriteFile(install_ / HostName(ListedName(i)), content);
      Md5Digest digest;
      digest.Update(content.data(), static_cast<uint32_t>(content.size()));
      list[ListedName(i)] = digest.HexDigest();
    }
    return list;
  }

  // The update log's lines, which the next run starts without.
  std::vector<std::string> TakeLogLines() {
    std::vector<std::string> lines;
    if (!fs::exists(cwd_ / "log")) return lines;
    for (const auto& file : fs::directory_iterator(cwd_ / "log")) {
      std::istringstream in(ReadFile(file.path()));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    fs::remove_all(cwd_ / "log");
    fs::create_directories(cwd_ / "log");
    return lines;
  }
};

struct VerifyOutcome {
  bool ok;
  std::vector<std::string> log;
  bool operator==(const VerifyOutcome& o) const { return ok == o.ok && log == o.log; }
};

TEST_F(ParallelSteps, VerificationLogsTheFirstMismatchInListOrderWhateverTheWorkers) {
  std::map<std::string, std::string> list = LayListedFiles(2000);
  fs::create_directories(cwd_ / "log");
  const std::string installDirectory = WindowsForm(install_);
  auto verify = [&](unsigned workers) {
    bool ok = false;
    {  // the log is closed before it is read and removed
      DailyLog log([] { return SYSTEMTIME{2026, 12, 3, 30, 21, 5, 0, 0}; });
      log.Open();
      ok = VerifyListedFiles(list, installDirectory, log, WorkPool(workers));
    }
    return VerifyOutcome{ok, TakeLogLines()};
  };
  const std::string prefix = "2026-12-30 21:05:00 ";
  // All match; then a missing file before two mismatches in the middle of the list (the map
  // orders names byte-wise, so "dir3\file1000.dll" is not the 1000th).
  for (unsigned workers : kWorkerCounts) EXPECT_EQ(verify(workers), (VerifyOutcome{true, {}}));
  fs::remove(install_ / HostName(ListedName(11)));
  list[ListedName(11)] = "0123456789abcdef0123456789abcdef";
  auto first = list.begin();
  std::advance(first, 1000);
  auto second = std::next(first, 400);
  first->second = "00000000000000000000000000000000";
  second->second = "ffffffffffffffffffffffffffffffff";
  const VerifyOutcome expected{false, {prefix + installDirectory + "\\" + first->first + "\r"}};
  for (unsigned workers : kWorkerCounts) {
    EXPECT_EQ(verify(workers), expected) << workers << " workers";
  }
}

}  // namespace
}  // namespace install_test

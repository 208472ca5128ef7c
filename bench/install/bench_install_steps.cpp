// Runs backup, package application and verification from the directory this program lies in
// (the installation) and prints the seconds each took:
//   bench_install_steps LIST DOWNLOAD_DIR ZIP_NAME
// LIST holds one "name<TAB>digest" line per manifest file. Standard output carries the copy's
// progress lines; the results go to standard error as "backup=<s> apply=<s> verify=<s> ok=<0|1>".
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "updater/update_main_form.h"

namespace {

template <typename Step>
double Seconds(Step step) {
  auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_install_steps LIST DOWNLOAD_DIR ZIP_NAME\n");
    return 2;
  }
  UpdateMainForm form;
  std::ifstream in(argv[1], std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) form.fileList[line.substr(0, tab)] = line.substr(tab + 1);
  }
  form.downloadDir = argv[2];
  form.zipFileName = argv[3];
  double backup = Seconds([&] { form.BackupFiles(); });
  double apply = Seconds([&] { form.ApplyPackage(); });
  double verify = Seconds([&] { form.VerifyFiles(); });
  std::fflush(stdout);
  std::fprintf(stderr, "backup=%.4f apply=%.4f verify=%.4f ok=%d files=%zu\n", backup, apply,
               verify, form.verifyOk ? 1 : 0, form.fileList.size());
  return form.verifyOk ? 0 : 1;
}

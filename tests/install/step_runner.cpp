// Runs installation steps of the updater record from the directory this program lies in (the
// installation directory of the test) and writes what came of them, one "key=value" line each.
//
//   step_runner --out FILE [--list FILE] [--remove FILE] [--download-dir DIR] [--zip NAME]
//   [--fail-extraction]
//               [--fail-agent-extraction] STEP...
//
// --remove names the files the update removes, one a line. Steps: backup, verify, rollback,
// cleanup, apply (the record's operations), commit (state 9), deploy (the agent with the manifest's
// list; "deploy.threw=1" when it raised), register, startclient (the client from this program's
// directory), delete:NAME (DeleteFileA of NAME in this program's directory), and exists:NAME,
// start:NAME, stop:NAME, create:NAME:IMAGE for the service operations, status:NAME for the state a
// reader sees. After each record step the line
// "<step>.desc=<install_desc text>" is written; "verifyOk" after verify, "backupFailure" after
// backup, "notRestored" after rollback; "state" at the end.
#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "updater/client_start.h"
#include "updater/install/agent_service.h"
#include "updater/install/package_application.h"
#include "updater/update_main_form.h"
#include "updater/util/file_helpers.h"

namespace {

void FailExtraction() {
  throw std::bad_alloc();
}

std::map<std::string, std::string> ReadList(const std::string& path) {
  std::map<std::string, std::string> list;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    list[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return list;
}

// The service's current state as a reader sees it (connect and query rights only); 0 when it
// cannot be queried.
DWORD QueryState(const char* name) {
  DWORD state = 0;
  if (SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT)) {
    if (SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS)) {
      SERVICE_STATUS status = {};
      if (QueryServiceStatus(service, &status)) state = status.dwCurrentState;
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
  }
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, list, remove, downloadDir, zip;
  std::vector<std::string> steps;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc)
      out = argv[++i];
    else if (a == "--list" && i + 1 < argc)
      list = argv[++i];
    else if (a == "--remove" && i + 1 < argc)
      remove = argv[++i];
    else if (a == "--download-dir" && i + 1 < argc)
      downloadDir = argv[++i];
    else if (a == "--zip" && i + 1 < argc)
      zip = argv[++i];
    else if (a == "--fail-extraction")
      packageExtractionHook = &FailExtraction;
    else if (a == "--fail-agent-extraction")
      agentExtractionHook = &FailExtraction;
    else
      steps.push_back(a);
  }
  std::ofstream results(out, std::ios::binary | std::ios::trunc);
  if (!results) return 2;
  auto note = [&results](const std::string& key, const std::string& value) {
    results << key << '=' << value << '\n';
    results.flush();
  };

  UpdateMainForm form;
  CControlUI installDesc;
  form.install_desc = &installDesc;
  if (!list.empty()) form.fileList = ReadList(list);
  if (!remove.empty()) {
    std::ifstream in(remove, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) form.removeList.push_back(line);
    }
  }
  form.downloadDir = downloadDir;
  form.zipFileName = zip;

  for (const std::string& step : steps) {
    size_t colon = step.find(':');
    std::string verb = step.substr(0, colon);
    std::string name = colon == std::string::npos ? "" : step.substr(colon + 1);
    bool recordStep = true;
    if (verb == "backup")
      form.BackupFiles();
    else if (verb == "verify")
      form.VerifyFiles();
    else if (verb == "rollback")
      form.RollbackFiles();
    else if (verb == "cleanup")
      form.DeleteTemporaryFiles();
    else if (verb == "apply")
      form.ApplyPackage();
    else if (verb == "commit")
      form.SetState(9);  // the success state, the update's commit point
    else {
      recordStep = false;
      if (verb == "deploy") {
        try {
          DeployAgent(form.fileList);
        } catch (const std::bad_alloc&) {
          note("deploy.threw", "1");
        }
      } else if (verb == "delete")
        note(step, DeleteFileA((ModuleDirectory() + "\\" + name).c_str()) ? "1" : "0");
      else if (verb == "register")
        RegisterAgentService();
      else if (verb == "startclient")
        StartClient();
      else if (verb == "exists")
        note(step, ServiceExists(name.c_str()) ? "1" : "0");
      else if (verb == "start")
        note(step, std::to_string(StartNamedService(name.c_str())));
      else if (verb == "stop")
        note(step, std::to_string(StopNamedService(name.c_str())));
      else if (verb == "status")
        note(step, std::to_string(QueryState(name.c_str())));
      else if (verb == "create") {
        size_t split = name.find(':');
        std::string service = name.substr(0, split);
        std::string image = split == std::string::npos ? "" : name.substr(split + 1);
        note(step.substr(0, colon + 1 + service.size()),
             std::to_string(CreateNamedService(service.c_str(), service.c_str(), image.c_str())));
      } else {
        note("unknown", step);
        return 2;
      }
    }
    if (recordStep) note(verb + ".desc", installDesc.GetText().Str());
    if (verb == "verify" || verb == "commit") note("verifyOk", form.verifyOk ? "1" : "0");
    if (verb == "backup") note("backupFailure", form.backupFailure);
    if (verb == "rollback") note("notRestored", form.notRestored);
  }
  note("state", std::to_string(form.state.load()));
  form.install_desc = nullptr;
  return 0;
}

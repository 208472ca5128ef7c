#include "platform/win32/service_database.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/win32/path_map.h"

namespace win32_standin {
namespace {

constexpr const char* kConfSuffix = ".conf";
constexpr const char* kRunSuffix = ".run";

std::string DatabasePath() {
  return SysrootDirectory() + "/services";
}

bool MakeDirectories(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) {
    return false;
  }
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// Values are one line each: backslash, line breaks and NUL are escaped.
std::string Escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char c = value[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == '0' ? '\0' : c;
  }
  return out;
}

// Reads "key=value" lines.
bool ReadFields(const std::string& path, std::vector<std::pair<std::string, std::string>>& fields) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    fields.emplace_back(line.substr(0, eq), Unescape(line.substr(eq + 1)));
  }
  return true;
}

// Writes a whole file through a temporary name and a rename, so readers never see half of it.
bool WriteFileAtomically(const std::string& path, const std::string& content) {
  std::string temp = path + ".tmp." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

DWORD ToDword(const std::string& text) {
  return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
}

std::string ActionsText(const std::vector<SC_ACTION>& actions) {
  std::string out;
  for (const SC_ACTION& a : actions) {
    if (!out.empty()) out += ',';
    out += std::to_string(static_cast<int>(a.Type)) + ":" + std::to_string(a.Delay);
  }
  return out;
}

std::vector<SC_ACTION> ParseActions(const std::string& text) {
  std::vector<SC_ACTION> actions;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    SC_ACTION a;
    a.Type = static_cast<SC_ACTION_TYPE>(ToDword(item.substr(0, colon)));
    a.Delay = ToDword(item.substr(colon + 1));
    actions.push_back(a);
  }
  return actions;
}

std::optional<ServiceConfig> ParseConfig(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> fields;
  if (!ReadFields(path, fields)) return std::nullopt;
  ServiceConfig c;
  for (const auto& [k, v] : fields) {
    if (k == "name")
      c.name = v;
    else if (k == "display")
      c.displayName = v;
    else if (k == "type")
      c.serviceType = ToDword(v);
    else if (k == "start")
      c.startType = ToDword(v);
    else if (k == "error")
      c.errorControl = ToDword(v);
    else if (k == "image")
      c.imagePath = v;
    else if (k == "group")
      c.loadOrderGroup = v;
    else if (k == "dependencies")
      c.dependencies = v;
    else if (k == "account")
      c.account = v;
    else if (k == "description")
      c.description = v;
    else if (k == "reset")
      c.resetPeriod = ToDword(v);
    else if (k == "reboot")
      c.rebootMessage = v;
    else if (k == "command")
      c.command = v;
    else if (k == "actions")
      c.actions = ParseActions(v);
    else if (k == "deleted")
      c.deleted = v == "1";
  }
  if (c.name.empty()) return std::nullopt;
  return c;
}

}  // namespace

std::string ServiceDatabaseDirectory() {
  std::string dir = DatabasePath();
  MakeDirectories(dir);
  return dir;
}

bool CanWriteServiceDatabase() {
  std::string dir = ServiceDatabaseDirectory();
  return access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string ServiceKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

ServiceDatabaseLock::ServiceDatabaseLock() {
  std::string path = ServiceDatabaseDirectory() + "/.lock";
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

ServiceDatabaseLock::~ServiceDatabaseLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

std::optional<ServiceConfig> ReadServiceConfig(const std::string& key) {
  return ParseConfig(DatabasePath() + "/" + key + kConfSuffix);
}

bool WriteServiceConfig(const std::string& key, const ServiceConfig& c) {
  std::string text;
  auto add = [&text](const char* k, const std::string& v) {
    text += k;
    text += '=';
    text += Escape(v);
    text += '\n';
  };
  add("name", c.name);
  add("display", c.displayName);
  add("type", std::to_string(c.serviceType));
  add("start", std::to_string(c.startType));
  add("error", std::to_string(c.errorControl));
  add("image", c.imagePath);
  add("group", c.loadOrderGroup);
  add("dependencies", c.dependencies);
  add("account", c.account);
  if (c.description) add("description", *c.description);
  add("reset", std::to_string(c.resetPeriod));
  if (c.rebootMessage) add("reboot", *c.rebootMessage);
  if (c.command) add("command", *c.command);
  add("actions", ActionsText(c.actions));
  add("deleted", c.deleted ? "1" : "0");
  return WriteFileAtomically(ServiceDatabaseDirectory() + "/" + key + kConfSuffix, text);
}

std::vector<ServiceConfig> ReadAllServiceConfigs() {
  std::vector<ServiceConfig> all;
  std::string dir = DatabasePath();
  DIR* d = opendir(dir.c_str());
  if (!d) return all;
  size_t suffix = std::strlen(kConfSuffix);
  while (dirent* e = readdir(d)) {
    std::string file = e->d_name;
    if (file.size() <= suffix || file.compare(file.size() - suffix, suffix, kConfSuffix) != 0) {
      continue;
    }
    if (auto c = ParseConfig(dir + "/" + file)) all.push_back(std::move(*c));
  }
  closedir(d);
  return all;
}

ServiceRun ReadServiceRun(const std::string& key) {
  ServiceRun run;
  std::vector<std::pair<std::string, std::string>> fields;
  if (!ReadFields(DatabasePath() + "/" + key + kRunSuffix, fields)) return run;
  for (const auto& [k, v] : fields) {
    if (k == "pid")
      run.pid = static_cast<pid_t>(std::strtol(v.c_str(), nullptr, 10));
    else if (k == "start")
      run.startTime = std::strtoull(v.c_str(), nullptr, 10);
    else if (k == "stop")
      run.stopRequested = v == "1";
    else if (k == "exit")
      run.exitCode = ToDword(v);
  }
  return run;
}

bool WriteServiceRun(const std::string& key, const ServiceRun& run) {
  std::string text = "pid=" + std::to_string(run.pid) + "\nstart=" + std::to_string(run.startTime) +
                     "\nstop=" + (run.stopRequested ? "1" : "0") +
                     "\nexit=" + std::to_string(run.exitCode) + "\n";
  return WriteFileAtomically(ServiceDatabaseDirectory() + "/" + key + kRunSuffix, text);
}

void RemoveService(const std::string& key) {
  std::string base = DatabasePath() + "/" + key;
  unlink((base + kConfSuffix).c_str());
  unlink((base + kRunSuffix).c_str());
}

unsigned long long ProcessStartTime(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::ifstream in(path);
  std::string stat;
  if (!in || !std::getline(in, stat)) return 0;
  // The command name may hold blanks and parentheses: fields start after the last ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Field 3 is the state; the start time is field 22.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return 0;
    if (i == 3 && (field == "Z" || field == "X")) return 0;
  }
  return std::strtoull(field.c_str(), nullptr, 10);
}

bool ServiceProcessAlive(const ServiceRun& run) {
  if (run.pid <= 0) return false;
  unsigned long long start = ProcessStartTime(run.pid);
  return start != 0 && start == run.startTime;
}

}  // namespace win32_standin

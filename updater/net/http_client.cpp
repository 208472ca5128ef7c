#include "updater/net/http_client.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/win32.h"
#include "updater/log/http_log.h"
#include "updater/net/download_progress.h"
#include "updater/util/text_fit.h"

double remoteLength = 0.0;
std::int64_t resumeOffset = 0;
long remoteStatus = 0;
std::string remoteValidator;

namespace {

constexpr const char* kHttpGet = "HttpClient::HttpGet";
constexpr const char* kGetLength = "HttpClient::getDownloadFileLength";
constexpr long kReceiveBufferSize = 512 * 1024;

struct EasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct StreamClose {
  void operator()(FILE* file) const { std::fclose(file); }
};
using Stream = std::unique_ptr<FILE, StreamClose>;

struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

// The two formatted messages are composed in 100-byte buffers; a longer text is cut there, on a
// character boundary.
template <typename... Args>
std::string Message(const char* format, Args... args) {
  return FormatFitted<100>(format, args...);
}

void LogCurlError(int line, const char* operation, CURLcode code) {
  WriteHttpLog(line, operation,
               Message("error:%d:%s", static_cast<int>(code), curl_easy_strerror(code)).c_str());
}

// Size of a file in bytes, or -1 when it cannot be read. 64-bit, so partial files of 2 GiB and
// more resume where they stopped.
std::int64_t FileSize(const std::string& path) {
  struct _stat64 info;
  if (_stat64(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

}  // namespace

HttpClient::HttpClient() {
  curl_global_init(CURL_GLOBAL_ALL);
}

HttpClient* HttpClient::getInstance() {
  // Never destroyed: libcurl stays initialised until the process ends.
  static HttpClient* instance = new HttpClient();
  return instance;
}

size_t DiscardBody(char* /*data*/, size_t size, size_t count, void* /*context*/) {
  return size * count;
}

namespace {

// The value of the header line `line` when it is the header `name` (any letter case), without
// the blanks around it and the line end; empty otherwise.
std::string HeaderValue(const std::string& line, const char* name) {
  const size_t length = std::strlen(name);
  if (line.size() <= length || line[length] != ':') return std::string();
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) !=
        std::tolower(static_cast<unsigned char>(name[i])))
      return std::string();
  }
  size_t begin = length + 1, end = line.size();
  while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
  while (end > begin && (line[end - 1] == '\r' || line[end - 1] == '\n' || line[end - 1] == ' ' ||
                         line[end - 1] == '\t'))
    --end;
  return line.substr(begin, end - begin);
}

// The HEAD answer's validators of the remote file, for a later resume to ask for the same file.
struct Validators {
  std::string etag, lastModified;
};

size_t KeepValidators(char* data, size_t size, size_t count, void* context) {
  auto* validators = static_cast<Validators*>(context);
  const std::string line(data, size * count);
  // A status line starts the headers of each answer (a redirect or a 100 before the last).
  if (line.rfind("HTTP/", 0) == 0) *validators = Validators();
  std::string value = HeaderValue(line, "ETag");
  if (!value.empty()) validators->etag = value;
  value = HeaderValue(line, "Last-Modified");
  if (!value.empty()) validators->lastModified = value;
  return size * count;
}

// The validator a resume of the partial file at `partialPath` asks for, kept beside it since the
// run that began it: empty when none was kept.
std::string ValidatorPath(const std::string& partialPath) {
  return partialPath + ".validator";
}

std::string ReadValidator(const std::string& partialPath) {
  Stream file(_fsopen(ValidatorPath(partialPath).c_str(), "rb", _SH_DENYNO));
  if (!file) return std::string();
  char buffer[512];
  const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
  return std::string(buffer, n);
}

// Keeps `validator` for the partial file that begins now; none when there is none to keep.
void KeepValidator(const std::string& partialPath, const std::string& validator) {
  const std::string path = ValidatorPath(partialPath);
  DeleteFileA(path.c_str());
  if (validator.empty()) return;
  FILE* file = _fsopen(path.c_str(), "wb", _SH_DENYNO);
  if (!file) return;
  const bool written = std::fwrite(validator.data(), 1, validator.size(), file) == validator.size();
  // A validator cut short would never match: better none.
  if (std::fclose(file) != 0 || !written) DeleteFileA(path.c_str());
}

}  // namespace

size_t WriteToFile(char* data, size_t size, size_t count, void* context) {
  auto* write = static_cast<WriteContext*>(context);
  size_t written = std::fwrite(data, size, count, write->file);
  // A short count tells libcurl the write failed, which ends the transfer.
  return written == count ? size * count : written;
}

double HttpClient::getDownloadFileLength(std::string url) {
  double length = -1.0;
  remoteStatus = 0;
  remoteValidator.clear();
  EasyHandle curl(curl_easy_init());
  if (!curl) {
    WriteHttpLog(__LINE__, kGetLength, "curl_easy_init error");
    return length;
  }
  Validators validators;
  int refused = curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  refused |= curl_easy_setopt(curl.get(), CURLOPT_HEADER, 1L);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, DiscardBody);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, KeepValidators);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &validators);
  if (refused != 0) {
    WriteHttpLog(__LINE__, kGetLength, "curl_easy_setopt error");
    return length;
  }
  CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    LogCurlError(__LINE__, kGetLength, code);
    return length;
  }
  long status = 0;
  if (curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
    remoteStatus = status;
  // A strong or weak entity tag, else the modification date: what If-Range takes.
  remoteValidator = !validators.etag.empty() ? validators.etag : validators.lastModified;
  curl_off_t contentLength = -1;
  if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength) !=
      CURLE_OK) {
    WriteHttpLog(__LINE__, kGetLength, "curl_easy_getinfo error");
    return length;
  }
  length = static_cast<double>(contentLength);
  return length;
}

int HttpClient::Transfer(const std::string& url, const std::string& partialPath,
                         const std::string& validator, void* userData, ProgressCallback callback,
                         long& status) {
  status = 0;
  // Declared before the file so that the file is closed first, then the handle released.
  EasyHandle curl(curl_easy_init());
  if (!curl) {
    WriteHttpLog(__LINE__, kHttpGet, "curl_easy_init error");
    return kHttpClientError;
  }
  Stream file(_fsopen(partialPath.c_str(), "ab+", _SH_DENYNO));
  if (!file) {
    WriteHttpLog(__LINE__, kHttpGet, "file open failed");
    WriteHttpLog(__LINE__, kHttpGet, partialPath.c_str());
    return kHttpClientError;
  }

  WriteContext writeContext{userData, file.get()};
  ProgressContext progressContext{userData, curl.get(), callback};
  HeaderList headers;
  int refused = curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  refused |= curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToFile);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &writeContext);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, OnTransferProgress);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &progressContext);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 5L);
  resumeOffset = FileSize(partialPath);
  if (resumeOffset > 0) {
    refused |= curl_easy_setopt(curl.get(), CURLOPT_RESUME_FROM_LARGE,
                                static_cast<curl_off_t>(resumeOffset));
    // The range only of the file the partial one was begun from: a file replaced since then
    // comes whole (200), which libcurl reports as a range error, and is fetched afresh.
    if (!validator.empty()) {
      headers.reset(curl_slist_append(nullptr, ("If-Range: " + validator).c_str()));
      refused |= headers ? curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get()) : 1;
    }
  }
  // After the listed options: a larger receive buffer than libcurl's 16 KiB default, so that a
  // fast loopback or LAN download is not held back by the number of reads and writes (the
  // download benchmark measured 1.05 to 1.15 times curl's speed with it, 0.73 to 1.00 without).
  refused |= curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  if (refused != 0) {
    WriteHttpLog(__LINE__, kHttpGet, "curl_easy_setopt error");
    return kHttpClientError;
  }

  CURLcode code = curl_easy_perform(curl.get());
  if (curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  if (code != CURLE_OK) {
    LogCurlError(__LINE__, kHttpGet, code);
    if (code == CURLE_HTTP_RETURNED_ERROR) {
      WriteHttpLog(__LINE__, kHttpGet,
                   Message("HTTP error code:%d", static_cast<int>(status)).c_str());
    }
  }
  // What the stream still buffers reaches the file only now: a full disk or a size limit can
  // refuse it here, and the file is then not whole.
  const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
  const bool closed = std::fclose(file.release()) == 0;
  if (code == CURLE_OK && (!flushed || !closed)) {
    WriteHttpLog(__LINE__, kHttpGet, ("file write failed:" + partialPath).c_str());
    return CURLE_WRITE_ERROR;
  }
  return static_cast<int>(code);
}

int HttpClient::HttpGet(std::string url, std::string path, void* userData,
                        ProgressCallback callback) {
  std::string partialPath = path + ".part";
  remoteLength = getDownloadFileLength(url);
  if (remoteLength < 0) {
    WriteHttpLog(__LINE__, kHttpGet, "getDownloadFileLength error");
    return kHttpClientError;
  }

  // A partial file that cannot be resumed would fail this and every later run: one at least as
  // large as the whole file, one whose range the server refuses without saying how large the
  // file is (416 without Content-Range, which libcurl lets pass), or one whose server ignores the
  // range or holds another file now (libcurl's range error). It is discarded and the download
  // starts afresh, once; a partial file that cannot be discarded ends the run.
  bool startedAfresh = false;
  auto discardPartial = [&]() {
    startedAfresh = true;
    if (!DeleteFileA(partialPath.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      WriteHttpLog(__LINE__, kHttpGet, ("delete file failed:" + partialPath).c_str());
      return false;
    }
    WriteHttpLog(__LINE__, kHttpGet, "partial file discarded, downloading afresh");
    return true;
  };
  // An error page's size says nothing of the file's: with an error status the partial file is
  // kept, the GET then fails on its own, and a later run resumes.
  std::int64_t partialSize = FileSize(partialPath);
  if (partialSize > 0 && remoteStatus < 400 && static_cast<double>(partialSize) >= remoteLength) {
    if (!discardPartial()) return kHttpClientError;
    partialSize = 0;
  }
  // A partial file begun now keeps the validator of the file it is begun from.
  std::string validator = ReadValidator(partialPath);
  if (partialSize <= 0) {
    validator = remoteValidator;
    KeepValidator(partialPath, validator);
  }

  long status = 0;
  int result = Transfer(url, partialPath, validator, userData, callback, status);
  const bool unusable = result == CURLE_RANGE_ERROR || (result == CURLE_OK && status == 416);
  if (unusable && resumeOffset > 0 && !startedAfresh) {
    if (!discardPartial()) return kHttpClientError;
    KeepValidator(partialPath, remoteValidator);
    result = Transfer(url, partialPath, remoteValidator, userData, callback, status);
  }
  if (result == CURLE_OK && status == 416) {
    WriteHttpLog(__LINE__, kHttpGet, "HTTP error code:416");
    return CURLE_RANGE_ERROR;
  }
  if (result != 0) return result;

  // A body that ended early without a length of its own (the connection closed) looks complete
  // to libcurl: the file must be as long as the HEAD said. It stays to be resumed.
  const std::int64_t received = FileSize(partialPath);
  if (static_cast<double>(received) < remoteLength) {
    WriteHttpLog(__LINE__, kHttpGet,
                 Message("file shorter than announced:%lld of %.0f",
                         static_cast<long long>(received), remoteLength)
                     .c_str());
    return CURLE_PARTIAL_FILE;
  }

  // Only a complete transfer replaces the target, and success means the package is there.
  if (!DeleteFileA(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    WriteHttpLog(__LINE__, kHttpGet, ("delete file failed:" + path).c_str());
    return kHttpClientError;
  }
  if (!MoveFileA(partialPath.c_str(), path.c_str())) {
    WriteHttpLog(__LINE__, kHttpGet, ("rename file failed:" + partialPath).c_str());
    return kHttpClientError;
  }
  DeleteFileA(ValidatorPath(partialPath).c_str());
  return 0;
}

#include "updater/net/http_client.h"

#include <cstdio>
#include <memory>

#include "platform/win32.h"
#include "updater/log/http_log.h"
#include "updater/net/download_progress.h"
#include "updater/util/text_fit.h"

double remoteLength = 0.0;
std::int64_t resumeOffset = 0;
long remoteStatus = 0;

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

size_t WriteToFile(char* data, size_t size, size_t count, void* context) {
  auto* write = static_cast<WriteContext*>(context);
  size_t written = std::fwrite(data, size, count, write->file);
  // A short count tells libcurl the write failed, which ends the transfer.
  return written == count ? size * count : written;
}

double HttpClient::getDownloadFileLength(std::string url) {
  double length = -1.0;
  remoteStatus = 0;
  EasyHandle curl(curl_easy_init());
  if (!curl) {
    WriteHttpLog(__LINE__, kGetLength, "curl_easy_init error");
    return length;
  }
  int refused = curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  refused |= curl_easy_setopt(curl.get(), CURLOPT_HEADER, 1L);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, DiscardBody);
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
  curl_off_t contentLength = -1;
  if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength) !=
      CURLE_OK) {
    WriteHttpLog(__LINE__, kGetLength, "curl_easy_getinfo error");
    return length;
  }
  length = static_cast<double>(contentLength);
  return length;
}

int HttpClient::Transfer(const std::string& url, const std::string& partialPath, void* userData,
                         ProgressCallback callback) {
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
  int refused = curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  refused |= curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToFile);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &writeContext);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, OnTransferProgress);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &progressContext);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 5L);
  resumeOffset = FileSize(partialPath);
  if (resumeOffset > 0)
    refused |= curl_easy_setopt(curl.get(), CURLOPT_RESUME_FROM_LARGE,
                                static_cast<curl_off_t>(resumeOffset));
  // After the listed options: a larger receive buffer than libcurl's 16 KiB default, so that a
  // fast loopback or LAN download is not held back by the number of reads and writes.
  refused |= curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  if (refused != 0) {
    WriteHttpLog(__LINE__, kHttpGet, "curl_easy_setopt error");
    return kHttpClientError;
  }

  CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    LogCurlError(__LINE__, kHttpGet, code);
    if (code == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      if (curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
      WriteHttpLog(__LINE__, kHttpGet,
                   Message("HTTP error code:%d", static_cast<int>(status)).c_str());
    }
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
  // large as the whole file (the range request is answered 416), or one whose server ignores the
  // range (libcurl's range error). It is discarded and the download starts afresh, once.
  bool startedAfresh = false;
  auto discardPartial = [&]() {
    startedAfresh = true;
    if (!DeleteFileA(partialPath.c_str())) {
      WriteHttpLog(__LINE__, kHttpGet, ("delete file failed:" + partialPath).c_str());
      return false;
    }
    WriteHttpLog(__LINE__, kHttpGet, "partial file discarded, downloading afresh");
    return true;
  };
  // An error page's size says nothing of the file's: with an error status the partial file is
  // kept, the GET then fails on its own, and a later run resumes.
  std::int64_t partialSize = FileSize(partialPath);
  if (partialSize > 0 && remoteStatus < 400 && static_cast<double>(partialSize) >= remoteLength)
    discardPartial();

  int result = Transfer(url, partialPath, userData, callback);
  if (result == CURLE_RANGE_ERROR && resumeOffset > 0 && !startedAfresh && discardPartial())
    result = Transfer(url, partialPath, userData, callback);
  if (result != 0) return result;

  // Only a complete transfer replaces the target, and success means the package is there.
  if (!DeleteFileA(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    WriteHttpLog(__LINE__, kHttpGet, ("delete file failed:" + path).c_str());
    return kHttpClientError;
  }
  if (!MoveFileA(partialPath.c_str(), path.c_str())) {
    WriteHttpLog(__LINE__, kHttpGet, ("rename file failed:" + partialPath).c_str());
    return kHttpClientError;
  }
  return 0;
}

#include "updater/net/http_client.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/win32.h"
#include "updater/log/http_log.h"
#include "updater/net/download_location.h"
#include "updater/net/download_progress.h"
#include "updater/util/scoped_handle.h"
#include "updater/util/text_fit.h"

double remoteLength = 0.0;
std::int64_t resumeOffset = 0;
long remoteStatus = 0;
std::string remoteValidator;

namespace {

constexpr const char* kHttpGet = "HttpClient::HttpGet";
constexpr const char* kGetLength = "HttpClient::getDownloadFileLength";
constexpr long kReceiveBufferSize = 512 * 1024;
// A download that brings less than kLowSpeedBytes a second for kStallSeconds has stalled: it
// ends as a failed download, and the partial file stays for the next run to resume.
constexpr long kLowSpeedBytes = 1024;
constexpr long kStallSeconds = 60;
// The HEAD request is one short answer; a server that does not give it in this time is gone.
constexpr long kHeadTimeoutSeconds = 30;
// Manifest sizes up to here are whole byte counts that a double holds exactly.
constexpr double kLargestExactSize = 9007199254740992.0;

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

// Only web addresses are fetched, redirected or not: libcurl would otherwise read local files
// (file://) and a dozen other schemes for an address that names them.
int LimitProtocols(CURL* curl) {
#if LIBCURL_VERSION_NUM >= 0x075500
  int refused = curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  refused |= curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  const long web = CURLPROTO_HTTP | CURLPROTO_HTTPS;
  int refused = curl_easy_setopt(curl, CURLOPT_PROTOCOLS, web);
  refused |= curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, web);
#endif
  return refused;
}

// Size of a file in bytes, or -1 when it cannot be read. 64-bit, so partial files of 2 GiB and
// more resume where they stopped.
std::int64_t FileSize(const std::string& path) {
  struct _stat64 info;
  if (_stat64(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

// Cuts the file at `path` back to its first `size` bytes.
bool CutFile(const std::string& path, std::int64_t size) {
  ScopedHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return false;
  LARGE_INTEGER to;
  to.QuadPart = size;
  return SetFilePointerEx(file.Get(), to, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get());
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
  // Refusing a block (a count other than size times count) ends the transfer. A redirect's or
  // any other answer's page is not the file, and a body longer than announced is not it either.
  if (write->curl != nullptr) {
    long status = 0;
    if (curl_easy_getinfo(write->curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != write->acceptedStatus) {
      write->refusedStatus = true;
      return 0;
    }
  }
  if (write->room >= 0) {
    if (size * count > static_cast<std::uint64_t>(write->room)) {
      write->refusedLength = true;
      return 0;
    }
    write->room -= static_cast<std::int64_t>(size * count);
  }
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
  refused |= LimitProtocols(curl.get());
  refused |= curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kHeadTimeoutSeconds);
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
                         const std::string& validator, std::int64_t expected, void* userData,
                         ProgressCallback callback, long& status) {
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
  writeContext.curl = curl.get();
  writeContext.acceptedStatus = resumeOffset > 0 ? 206 : 200;
  writeContext.room = std::max<std::int64_t>(expected - std::max<std::int64_t>(resumeOffset, 0), 0);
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
  refused |= LimitProtocols(curl.get());
  refused |= curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  refused |= curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // An answer that announces more than the whole file is refused before its body; libcurl
  // takes 0 for no limit, and an empty file is kept to its size by the write function alone.
  if (expected > 0) {
    refused |=
        curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(expected));
  }
  if (refused != 0) {
    WriteHttpLog(__LINE__, kHttpGet, "curl_easy_setopt error");
    return kHttpClientError;
  }

  CURLcode code = curl_easy_perform(curl.get());
  if (curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  // A body the write function refused was not the file; its status says why, below.
  if (writeContext.refusedStatus) code = CURLE_OK;
  if (writeContext.refusedLength) code = CURLE_FILESIZE_EXCEEDED;
  // Only the whole file (200) or the rest of the partial one (206) is a download; 416 is left to
  // the caller, which may start afresh. Another status fails as an error status does, also when
  // libcurl took it for a range not delivered: the partial file is still good for a later run. A
  // whole file sent for a range is a range error, as libcurl reports it.
  const bool answered = status >= 200 && status < 300;
  if ((code == CURLE_OK || code == CURLE_RANGE_ERROR) && !answered && status != 416) {
    code = CURLE_HTTP_RETURNED_ERROR;
  } else if (code == CURLE_OK && status != writeContext.acceptedStatus && status != 416) {
    code = writeContext.acceptedStatus == 206 && status == 200 ? CURLE_RANGE_ERROR
                                                               : CURLE_HTTP_RETURNED_ERROR;
  }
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
  // A body that ran past the file's length is not the file, nor is what it brought before: the
  // partial file goes back to what the earlier runs left, for the next run to resume.
  if (writeContext.refusedLength && !CutFile(partialPath, std::max<std::int64_t>(resumeOffset, 0)))
    WriteHttpLog(__LINE__, kHttpGet, ("file cut failed:" + partialPath).c_str());
  return static_cast<int>(code);
}

namespace {

// Refuses a link at any of the download's files or on the way to them from the documents folder.
bool LinkFree(const std::string& path, const std::string& partialPath) {
  for (const std::string& file : {path, partialPath, ValidatorPath(partialPath)}) {
    if (!IsLinkFreeDownloadPath(file)) {
      WriteHttpLog(__LINE__, kHttpGet, ("link in the download path:" + file).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int HttpClient::HttpGet(std::string url, std::string path, void* userData,
                        ProgressCallback callback, double expectedSize) {
  std::string partialPath = path + ".part";
  if (!LinkFree(path, partialPath)) return kHttpClientError;
  remoteLength = getDownloadFileLength(url);
  if (remoteLength < 0) {
    WriteHttpLog(__LINE__, kHttpGet, "getDownloadFileLength error");
    return kHttpClientError;
  }
  // A length that came with another status than 200 is an error page's or nothing's, not the
  // file's.
  const bool fileLength = remoteStatus == 200;
  // The manifest's size, when it is a whole number of bytes, and the HEAD's length must agree;
  // the file is never written past the smaller of the two.
  double announced = remoteLength;
  if (expectedSize >= 0 && expectedSize <= kLargestExactSize &&
      std::floor(expectedSize) == expectedSize) {
    if (fileLength && remoteLength != expectedSize) {
      WriteHttpLog(
          __LINE__, kHttpGet,
          Message("size differs from the manifest:%.0f, not %.0f", remoteLength, expectedSize)
              .c_str());
      return kHttpClientError;
    }
    announced = std::min(announced, expectedSize);
  }
  const std::int64_t expected = static_cast<std::int64_t>(announced);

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
  // With an error page the partial file is kept, the GET then fails on its own, and a later run
  // resumes.
  std::int64_t partialSize = FileSize(partialPath);
  if (partialSize > 0 && fileLength && partialSize >= expected) {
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
  int result = Transfer(url, partialPath, validator, expected, userData, callback, status);
  const bool unusable = result == CURLE_RANGE_ERROR || (result == CURLE_OK && status == 416);
  if (unusable && resumeOffset > 0 && !startedAfresh) {
    if (!discardPartial()) return kHttpClientError;
    KeepValidator(partialPath, remoteValidator);
    result = Transfer(url, partialPath, remoteValidator, expected, userData, callback, status);
  }
  if (result == CURLE_OK && status == 416) {
    WriteHttpLog(__LINE__, kHttpGet, "HTTP error code:416");
    return CURLE_RANGE_ERROR;
  }
  if (result != 0) return result;

  // A body that ended early without a length of its own (the connection closed) looks complete
  // to libcurl: the file must be as long as announced. It stays to be resumed.
  const std::int64_t received = FileSize(partialPath);
  if (received < expected) {
    WriteHttpLog(__LINE__, kHttpGet,
                 Message("file shorter than announced:%lld of %lld",
                         static_cast<long long>(received), static_cast<long long>(expected))
                     .c_str());
    return CURLE_PARTIAL_FILE;
  }
  // Longer only when something besides this download wrote to the partial file.
  if (received > expected) {
    WriteHttpLog(__LINE__, kHttpGet,
                 Message("file longer than announced:%lld of %lld",
                         static_cast<long long>(received), static_cast<long long>(expected))
                     .c_str());
    return CURLE_FILESIZE_EXCEEDED;
  }

  // Only a complete transfer replaces the target, and success means the package is there. A
  // link put in place while the transfer ran is refused as one before it.
  if (!LinkFree(path, partialPath)) return kHttpClientError;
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

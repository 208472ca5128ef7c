// The HTTP client that downloads the update package: one URL into one local file, through
// libcurl's easy interface, resuming from the target's ".part" file when an earlier run left one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <curl/curl.h>

// The caller's progress function: user data, average speed in bytes per second, estimated seconds
// remaining, percentage done. Its result is ignored.
typedef int (*ProgressCallback)(void* userData, double speed, double remaining, double percent);

// libcurl's write-function data. Only the file is used.
struct WriteContext {
  void* userData;
  FILE* file;  // the open partial file
};

// libcurl's progress-function data.
struct ProgressContext {
  void* userData;
  CURL* curl;                 // the easy handle of the transfer
  ProgressCallback callback;  // may be null
};

// Transfer state of the one transfer that runs at a time; the progress arithmetic reads it.
extern double remoteLength;        // bytes, the size the HEAD request reported
extern std::int64_t resumeOffset;  // bytes already in the partial file when the transfer began
extern long remoteStatus;  // the HTTP status that answered the HEAD request, 0 when none did
// The HEAD answer's ETag, else its Last-Modified; empty when it sent neither.
extern std::string remoteValidator;

// Results of HttpGet besides 0 (complete at the target) and libcurl's CURLcode values.
constexpr int kHttpClientError = -999;

class HttpClient {
 public:
  // The process's client, made on first use; making it initialises libcurl for the process. It
  // lives until the process ends.
  static HttpClient* getInstance();

  // Downloads `url` to `path` through `path` + ".part" (and `path` + ".part.validator", the
  // remote file's validator while the partial file lasts). Returns 0 when the file is complete
  // at `path`, at least as long as the HEAD request said; kHttpClientError for a failure of the
  // client's own; otherwise the CURLcode of the failed transfer (CURLE_WRITE_ERROR when the
  // partial file could not be written whole, CURLE_PARTIAL_FILE when it came out shorter than
  // announced). The callback is called on the calling thread during the transfer.
  int HttpGet(std::string url, std::string path, void* userData, ProgressCallback callback);

  // The size a HEAD request for `url` reports, or -1.0 when it is unknown or the request failed.
  double getDownloadFileLength(std::string url);

 private:
  HttpClient();

  // One attempt: opens the partial file, sets the options and runs the transfer, a resume asking
  // only for the file that `validator` names (none when empty). `status` is the answer's HTTP
  // status.
  int Transfer(const std::string& url, const std::string& partialPath, const std::string& validator,
               void* userData, ProgressCallback callback, long& status);
};

// libcurl write functions: DiscardBody accepts every block, WriteToFile appends it to the
// WriteContext's file.
size_t DiscardBody(char* data, size_t size, size_t count, void* context);
size_t WriteToFile(char* data, size_t size, size_t count, void* context);

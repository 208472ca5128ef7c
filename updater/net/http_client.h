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

// libcurl's write-function data. The body reaches the file only from an answer with the status
// that the request asks for, and only up to the announced length.
struct WriteContext {
  void* userData;
  FILE* file;                  // the open partial file
  CURL* curl = nullptr;        // the transfer, whose answer's status is read
  long acceptedStatus = 200;   // 200 for the whole file, 206 for the rest of a partial one
  std::int64_t room = -1;      // bytes the body may still bring; -1: no limit
  bool refusedStatus = false;  // a body came with another status: it was not stored
  bool refusedLength = false;  // the body ran past the announced length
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
  // remote file's validator while the partial file lasts). `expectedSize` is the package size
  // the manifest gives, or less than 0 when it gives none; the HEAD request's length must then
  // agree with it. The file is never written past the announced length. Returns 0 when the file
  // is complete at `path`, exactly as long as announced; kHttpClientError for a failure of the
  // client's own (a link on the way to the files, sizes that disagree); otherwise the CURLcode of
  // the failed transfer (CURLE_WRITE_ERROR when the partial file could not be written whole,
  // CURLE_PARTIAL_FILE when it came out shorter than announced, CURLE_FILESIZE_EXCEEDED when the
  // body ran longer, CURLE_HTTP_RETURNED_ERROR when the answer was not the file,
  // CURLE_OPERATION_TIMEDOUT when the server stalled). The callback is called on the calling
  // thread during the transfer.
  int HttpGet(std::string url, std::string path, void* userData, ProgressCallback callback,
              double expectedSize = -1.0);

  // The size a HEAD request for `url` reports, or -1.0 when it is unknown or the request failed.
  double getDownloadFileLength(std::string url);

 private:
  HttpClient();

  // One attempt: opens the partial file, sets the options and runs the transfer, a resume asking
  // only for the file that `validator` names (none when empty). `status` is the answer's HTTP
  // status.
  // `expected` is the whole file's length, which the partial file must not pass.
  int Transfer(const std::string& url, const std::string& partialPath, const std::string& validator,
               std::int64_t expected, void* userData, ProgressCallback callback, long& status);
};

// libcurl write functions: DiscardBody accepts every block, WriteToFile appends it to the
// WriteContext's file, or refuses it (which ends the transfer) as the context says.
size_t DiscardBody(char* data, size_t size, size_t count, void* context);
size_t WriteToFile(char* data, size_t size, size_t count, void* context);

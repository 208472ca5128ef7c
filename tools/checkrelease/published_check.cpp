#include "tools/checkrelease/published_check.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <memory>
#include <vector>

#include "tools/release/file_system.h"
#include "tools/release/release_tree.h"
#include "updater/util/md5.h"

namespace release {

namespace {

// The bytes asked for in each Range request, fewer for a small package.
constexpr uint64_t kRangeBytes = 64 * 1024;

struct EasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

// What one answer brought: its status, validators and body (kept or digested).
struct Answer {
  CURLcode result = CURLE_OK;
  long status = 0;
  curl_off_t length = -1;  // Content-Length, -1 when none was sent
  std::string etag, lastModified, contentRange;
  std::string body;  // kept up to `keep` bytes
  size_t keep = 0;
  bool overflow = false;  // more than `keep` came: the transfer was ended
  Md5Digest* digest = nullptr;
  uint64_t received = 0;
  char error[CURL_ERROR_SIZE] = "";

  std::string Failure() const {
    return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(result));
  }
};

// The header's value when `line` is the header `name` (any letter case), without the blanks
// around it; empty otherwise.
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
  while (end > begin && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
  return line.substr(begin, end - begin);
}

size_t OnHeader(char* data, size_t size, size_t count, void* context) {
  auto* answer = static_cast<Answer*>(context);
  const std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    answer->etag.clear();
    answer->lastModified.clear();
    answer->contentRange.clear();
  }
  if (std::string v = HeaderValue(line, "ETag"); !v.empty()) answer->etag = v;
  if (std::string v = HeaderValue(line, "Last-Modified"); !v.empty()) answer->lastModified = v;
  if (std::string v = HeaderValue(line, "Content-Range"); !v.empty()) answer->contentRange = v;
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* context) {
  auto* answer = static_cast<Answer*>(context);
  const size_t n = size * count;
  answer->received += n;
  if (answer->digest != nullptr) {
    answer->digest->Update(data, static_cast<uint32_t>(n));
    return n;
  }
  if (answer->body.size() + n > answer->keep) {
    // A server that ignores the range sends the whole package: no need to take it all.
    answer->overflow = true;
    return 0;
  }
  answer->body.append(data, n);
  return n;
}

// One request to `url`: a HEAD, or a GET of `range` ("first-last" or "first-"; empty for the
// whole file) with `ifRange` as If-Range when it is not empty.
Answer Ask(const std::string& url, bool head, const std::string& range, const std::string& ifRange,
           size_t keep, Md5Digest* digest) {
  Answer answer;
  answer.keep = keep;
  answer.digest = digest;
  EasyHandle curl(curl_easy_init());
  if (!curl) {
    answer.result = CURLE_FAILED_INIT;
    return answer;
  }
  HeaderList headers;
  if (!ifRange.empty()) headers.reset(curl_slist_append(nullptr, ("If-Range: " + ifRange).c_str()));
  CURL* c = curl.get();
  // The updater follows no redirect: neither does the check, so that it sees what the updater
  // sees.
  int refused = curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  refused |= curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  refused |= curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  refused |= curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  refused |= curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  refused |= curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  refused |= curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  refused |= curl_easy_setopt(c, CURLOPT_ERRORBUFFER, answer.error);
  refused |= curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  refused |= curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer);
  refused |= curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  refused |= curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  if (head) refused |= curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (!range.empty()) refused |= curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
  if (headers) refused |= curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (refused != CURLE_OK || (!ifRange.empty() && !headers)) {
    answer.result = CURLE_FAILED_INIT;
    return answer;
  }
  answer.result = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &answer.length);
  return answer;
}

bool ReadAt(const std::string& path, uint64_t offset, uint64_t length, std::string* bytes) {
  std::FILE* f = OpenFile(path, "rb");
  if (f == nullptr) return false;
  bytes->assign(static_cast<size_t>(length), '\0');
  // fseeko64 reaches past 2 GiB on the 32-bit build too.
  const bool read = fseeko64(f, static_cast<off64_t>(offset), SEEK_SET) == 0 &&
                    std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
  std::fclose(f);
  return read;
}

std::string Status(long status) {
  return "HTTP " + std::to_string(status);
}

// Why a ranged answer is not the 206 with the package's bytes, and what that does to the
// updater; empty when it is that 206.
std::string RangeProblem(const Answer& a, const std::string& expected, bool resume) {
  const std::string startsOver = resume ? ": a broken download starts again from the first byte"
                                        : ": the server does not serve ranges, so a broken "
                                          "download cannot be resumed";
  if (a.status == 200)
    return "the server answers 200 with the whole file instead of 206" + startsOver;
  if (a.status != 206)
    return (a.status == 0 ? a.Failure() : "the server answers " + Status(a.status) + ", not 206") +
           startsOver;
  const std::string wrongBytes = ": a resumed download would not be the package";
  if (a.result != CURLE_OK && !a.overflow) return a.Failure() + wrongBytes;
  if (a.overflow || a.body.size() != expected.size())
    return "206 with " + std::string(a.overflow ? "more" : std::to_string(a.body.size())) +
           " bytes instead of " + std::to_string(expected.size()) + wrongBytes;
  if (a.body != expected) return "206 with bytes that differ from the package's" + wrongBytes;
  return "";
}

}  // namespace

int CheckPublished(const std::string& url, const std::string& package,
                   const std::function<void(const std::string&, const std::string&)>& problem) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
  int failed = 0;
  auto fail = [&](const char* kind, const std::string& text) {
    ++failed;
    problem(kind, text);
  };
  const PathStatus status = StatusOf(package);
  const bool error = status.kind != PathKind::File;
  const uint64_t size = status.size;
  if (!initialised || error) {
    fail("published-unreachable",
         url + ": not checked, " +
             (error ? package + " cannot be read" : std::string("libcurl cannot start")));
    return failed;
  }

  // The length the updater shows progress with, and the validator it resumes with.
  const Answer head = Ask(url, true, "", "", 0, nullptr);
  if (head.result != CURLE_OK) {
    fail("published-unreachable", url + ": " + head.Failure());
    return failed;
  }
  if (head.status != 200) {
    fail("published-length", "HEAD " + url + " answers " + Status(head.status) +
                                 ", not 200: the updater finds no package to download");
  } else if (head.length < 0) {
    fail("published-length",
         "HEAD " + url + " sends no Content-Length: the updater cannot size the download");
  } else if (static_cast<uint64_t>(head.length) != size) {
    fail("published-length", "HEAD " + url + " gives a length of " + std::to_string(head.length) +
                                 " bytes, the package has " + std::to_string(size) +
                                 ": another file is published under its name");
  }
  // The updater's own choice: the entity tag, else the modification date.
  const std::string validator = !head.etag.empty() ? head.etag : head.lastModified;
  if (validator.empty()) {
    fail("published-validator",
         "HEAD " + url +
             " sends neither an ETag nor a Last-Modified: a resume cannot ask for the rest of "
             "the same file (If-Range), so a package replaced meanwhile would be joined to the "
             "first part of the old one");
  }

  // A range from the middle, then the last bytes as a resume asks for them.
  if (size > 0) {
    const uint64_t length = std::min<uint64_t>(kRangeBytes, std::max<uint64_t>(1, size / 3));
    struct Ranged {
      uint64_t first;
      bool resume;
    };
    for (const Ranged r : {Ranged{(size - length) / 2, false}, Ranged{size - length, true}}) {
      std::string expected;
      if (!ReadAt(package, r.first, length, &expected)) {
        fail("published-range", package + " cannot be read");
        break;
      }
      const std::string last = r.resume ? "" : std::to_string(r.first + length - 1);
      const std::string range = std::to_string(r.first) + "-" + last;
      const Answer a =
          Ask(url, false, range, r.resume ? validator : "", static_cast<size_t>(length), nullptr);
      const std::string why = RangeProblem(a, expected, r.resume);
      if (why.empty()) continue;
      fail("published-range",
           std::string(r.resume ? "a resume (" : "") + "Range: bytes=" + range +
               (r.resume && !validator.empty() ? ", If-Range: " + validator : "") +
               (r.resume ? "): " : ": ") + why);
    }
  }

  // The whole download, digested as it comes.
  Md5Digest digest;
  const Answer whole = Ask(url, false, "", "", 0, &digest);
  const std::string got = digest.HexDigest();
  const std::string want = FileDigest(package);
  if (whole.result != CURLE_OK) {
    fail("published-download", "GET " + url + ": " + whole.Failure());
  } else if (whole.status != 200) {
    fail("published-download", "GET " + url + " answers " + Status(whole.status) + ", not 200");
  } else if (got != want || whole.received != size) {
    fail("published-download", "GET " + url + " brings " + std::to_string(whole.received) +
                                   " bytes with MD5 " + got + ", the package has " +
                                   std::to_string(size) + " bytes with MD5 " + want +
                                   ": the clients would download another package than this one");
  }
  return failed;
}

}  // namespace release

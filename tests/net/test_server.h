// A package server on 127.0.0.1 inside the test process, whose answers the tests bend: ranges,
// a HEAD without Content-Length, error statuses, a connection dropped part-way, a range ignored,
// a file that changes between HEAD and GET, slow sending, a passing server fault, validators
// (ETag, Last-Modified) and If-Range, a 416 without Content-Range, a close-delimited body, a body
// that never ends, a GET answered with another status than the HEAD, and a stall.
#pragma once

#include <httplib.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestServer {
 public:
  // One request as the server saw it.
  struct Seen {
    std::string method;
    std::string path;
    std::string range;  // the Range header, empty when none
    int remotePort;
    std::string ifRange;  // the If-Range header, empty when none
  };

  TestServer() {
    // /package: the package, with ranges (206), as bent by the settings below.
    server_.Get("/package", [this](const httplib::Request& request, httplib::Response& response) {
      Record(request);
      if (request.method == "HEAD" && stallHead_) {
        // No answer at all until the test lets go.
        WaitWhile([this] { return stallHead_.load(); });
        response.status = 503;
        return;
      }
      int status = failStatus_.load();
      if (request.method != "HEAD" && getStatus_ != 0) status = getStatus_;
      if (status != 0) {
        // The error page is the whole answer, whatever range was asked for.
        const_cast<httplib::Request&>(request).ranges.clear();
        response.status = status;
        if (status >= 300 && status < 400) response.set_header("Location", "/elsewhere");
        response.set_content("error page", "text/plain");
        return;
      }
      if (endlessGet_ && request.method != "HEAD") {
        // Chunked, so without a length, and never done: it ends when the client goes away.
        response.set_chunked_content_provider("application/octet-stream",
                                              [](size_t offset, httplib::DataSink& sink) {
                                                std::string block(65536, '\0');
                                                for (size_t i = 0; i < block.size(); ++i)
                                                  block[i] = GeneratedByte(offset + i);
                                                return sink.write(block.data(), block.size());
                                              });
        return;
      }
      auto body = std::make_shared<Body>();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        bool head = request.method == "HEAD";
        body->bytes = head || !getContentSet_ ? content_ : getContent_;
        body->generatedSize = head || !getContentSet_ ? generatedSize_ : 0;
      }
      // Ranges are answered here, so that every answer is what a sound server sends: 206 with
      // Content-Range, 416 past the end. Ignoring the range answers 200 with the whole body.
      // The Range header is read here in 64 bits: the library's own parse is pointer-sized.
      std::uint64_t size = body->Size();
      std::uint64_t first = 0, last = size == 0 ? 0 : size - 1;
      bool ranged = false;
      std::string etag, lastModified;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        etag = etag_;
        lastModified = lastModified_;
      }
      if (!etag.empty()) response.set_header("ETag", etag);
      if (!lastModified.empty()) response.set_header("Last-Modified", lastModified);
      // If-Range: the range only while the file is the one the validator names.
      const bool sameFile = !request.has_header("If-Range") ||
                            (!etag.empty() && request.get_header_value("If-Range") == etag) ||
                            (etag.empty() && !lastModified.empty() &&
                             request.get_header_value("If-Range") == lastModified);
      if (!ignoreRange_ && sameFile && request.has_header("Range"))
        ranged = ParseRange(request.get_header_value("Range"), size, first, last);
      const_cast<httplib::Request&>(request).ranges.clear();
      if (ranged && (first >= size || refuseRanges_)) {
        response.status = 416;
        if (!refuseRanges_) response.set_header("Content-Range", "bytes */" + std::to_string(size));
        response.set_content("", "text/plain");
        return;
      }
      if (closeAfter_ != 0 && request.method != "HEAD") {
        // No length and no chunks: the body ends where the connection closes, here early.
        const std::uint64_t end = std::min<std::uint64_t>(closeAfter_, size);
        response.status = ranged ? 206 : 200;
        response.set_header("Connection", "close");
        if (ranged) {
          response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                   std::to_string(last) + "/" +
                                                   std::to_string(size));
        }
        response.set_content_provider(
            "application/octet-stream", [body, first, end](size_t offset, httplib::DataSink& sink) {
              std::string scratch;
              if (first + offset < end) {
                body->Read(first + offset, static_cast<size_t>(end - first - offset), scratch);
                sink.write(scratch.data(), scratch.size());
              }
              sink.done();
              return true;
            });
        return;
      }
      if (size == 0) {
        response.set_content("", "application/octet-stream");
        return;
      }
      if (ranged) {
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                 std::to_string(last) + "/" + std::to_string(size));
      }
      size_t dropAfter = dropAfter_;
      size_t stallAfter = stallAfter_;
      size_t chunk = chunkSize_;
      auto pause = std::chrono::milliseconds(chunkPauseMs_.load());
      response.set_content_provider(
          static_cast<size_t>(last - first + 1), "application/octet-stream",
          [this, body, first, dropAfter, stallAfter, chunk, pause](size_t offset, size_t length,
                                                                   httplib::DataSink& sink) {
            // Positions in the whole body; the drop point too.
            std::uint64_t at = first + offset, end = at + length;
            if (dropAfter != 0 && end > dropAfter) end = std::max<std::uint64_t>(dropAfter, at);
            if (stallAfter != 0 && at >= stallAfter) {
              // The connection stays open and silent.
              WaitWhile([this] { return stallAfter_ != 0; });
              return false;
            }
            if (stallAfter != 0 && end > stallAfter) end = stallAfter;
            std::string scratch;
            while (at < end) {
              size_t n = static_cast<size_t>(
                  std::min<std::uint64_t>(chunk == 0 ? size_t{1} << 16 : chunk, end - at));
              body->Read(at, n, scratch);
              if (!sink.write(scratch.data(), n)) return false;
              at += n;
              if (pause.count() > 0) std::this_thread::sleep_for(pause);
            }
            // Returning false before the announced length closes the
            // connection mid-body.
            return end == first + offset + length || (stallAfter != 0 && end == stallAfter);
          });
    });
    // /unsized: chunked, so neither HEAD nor GET carries a Content-Length.
    server_.Get("/unsized", [this](const httplib::Request& request, httplib::Response& response) {
      Record(request);
      response.set_chunked_content_provider("application/octet-stream",
                                            [](size_t, httplib::DataSink& sink) {
                                              sink.write("data", 4);
                                              sink.done();
                                              return true;
                                            });
    });
    // /status/N: answers N with a short page.
    server_.Get(R"(/status/(\d+))",
                [this](const httplib::Request& request, httplib::Response& response) {
                  Record(request);
                  response.status = std::stoi(request.matches[1]);
                  response.set_content("error page", "text/plain");
                });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the accept loop runs would be missed, and the destructor would hang.
    while (!server_.is_running()) std::this_thread::yield();
  }

  ~TestServer() {
    StallHead(false);
    StallAfter(0);
    server_.stop();
    thread_.join();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The package body; with SetGetContent the GET sends another body than the HEAD announced.
  void SetContent(std::string content) {
    std::lock_guard<std::mutex> lock(mutex_);
    content_ = std::move(content);
    generatedSize_ = 0;
  }
  void SetGetContent(std::string content) {
    std::lock_guard<std::mutex> lock(mutex_);
    getContent_ = std::move(content);
    getContentSet_ = true;
  }
  // A body of `size` bytes made on the fly, byte i being GeneratedByte(i): large without memory.
  void SetGeneratedContent(std::uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    content_.clear();
    generatedSize_ = size;
  }
  static char GeneratedByte(std::uint64_t i) { return static_cast<char>((i * 2654435761u) >> 13); }
  // The GET stops sending after this many bytes of the body and drops the connection (0: never).
  void DropAfter(size_t bytes) { dropAfter_ = bytes; }
  void IgnoreRange(bool ignore) { ignoreRange_ = ignore; }
  // Answers every range with 416 and no Content-Range, as some servers do.
  void RefuseRanges(bool refuse) { refuseRanges_ = refuse; }
  // The GET's body carries no length and ends, with the connection, after this many bytes of the
  // file (0: a normal body).
  void CloseAfter(size_t bytes) { closeAfter_ = bytes; }
  // Validators sent with every answer of /package, and compared with If-Range (empty: not sent).
  void SetValidators(std::string etag, std::string lastModified) {
    std::lock_guard<std::mutex> lock(mutex_);
    etag_ = std::move(etag);
    lastModified_ = std::move(lastModified);
  }
  // While not 0, HEAD and GET of /package are answered with this status and a 10-byte page.
  void FailWith(int status) { failStatus_ = status; }
  // Send the body in pieces of `bytes` with a pause after each.
  void SendSlowly(size_t bytes, int pauseMs) {
    chunkSize_ = bytes;
    chunkPauseMs_ = pauseMs;
  }

  // The GET of /package sends a body that never ends.
  void EndlessGet(bool endless) { endlessGet_ = endless; }
  // While not 0, only the GET of /package is answered with this status and a 10-byte page (with
  // a Location for a redirect).
  void GetWith(int status) { getStatus_ = status; }
  // The GET sends the body up to this position and then nothing, keeping the connection open
  // until this is set back to 0 (0: no stall). With StallHead the HEAD is not answered at all.
  void StallAfter(size_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stallAfter_ = bytes;
    }
    stalled_.notify_all();
  }
  void StallHead(bool stall) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stallHead_ = stall;
    }
    stalled_.notify_all();
  }

  std::vector<Seen> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  struct Body {
    std::string bytes;
    std::uint64_t generatedSize = 0;
    std::uint64_t Size() const { return generatedSize ? generatedSize : bytes.size(); }
    void Read(std::uint64_t at, size_t n, std::string& out) const {
      if (!generatedSize) {
        out.assign(bytes, static_cast<size_t>(at), n);
        return;
      }
      out.resize(n);
      for (size_t i = 0; i < n; ++i) out[i] = GeneratedByte(at + i);
    }
  };

  // "bytes=N-" or "bytes=N-M" (the only forms a resuming client sends), "bytes=-N" the last N.
  static bool ParseRange(const std::string& header, std::uint64_t size, std::uint64_t& first,
                         std::uint64_t& last) {
    const std::string prefix = "bytes=";
    if (header.rfind(prefix, 0) != 0) return false;
    std::string spec = header.substr(prefix.size());
    size_t dash = spec.find('-');
    if (dash == std::string::npos || spec.find(',') != std::string::npos) return false;
    std::string from = spec.substr(0, dash), to = spec.substr(dash + 1);
    if (from.empty()) {
      if (to.empty()) return false;
      std::uint64_t n = std::stoull(to);
      first = size > n ? size - n : 0;
      return true;
    }
    first = std::stoull(from);
    if (!to.empty()) last = std::min(last, static_cast<std::uint64_t>(std::stoull(to)));
    return true;
  }

  template <typename Condition>
  void WaitWhile(Condition condition) {
    std::unique_lock<std::mutex> lock(mutex_);
    stalled_.wait(lock, [&] { return !condition(); });
  }

  void Record(const httplib::Request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back({request.method, request.path,
                     request.has_header("Range") ? request.get_header_value("Range") : "",
                     request.remote_port,
                     request.has_header("If-Range") ? request.get_header_value("If-Range") : ""});
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::string content_;
  std::string getContent_;
  bool getContentSet_ = false;
  std::uint64_t generatedSize_ = 0;
  std::vector<Seen> seen_;
  std::atomic<size_t> dropAfter_{0};
  std::atomic<bool> ignoreRange_{false};
  std::atomic<bool> refuseRanges_{false};
  std::atomic<size_t> closeAfter_{0};
  std::string etag_, lastModified_;
  std::atomic<int> failStatus_{0};
  std::atomic<size_t> chunkSize_{0};
  std::atomic<int> chunkPauseMs_{0};
  std::atomic<bool> endlessGet_{false};
  std::atomic<int> getStatus_{0};
  std::atomic<size_t> stallAfter_{0};
  std::atomic<bool> stallHead_{false};
  std::condition_variable stalled_;
};

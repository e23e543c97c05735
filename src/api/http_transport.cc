#include "api/http_transport.h"

// libcurl is opened on the first request rather than linked: commands that never reach the
// network start without loading it and its many dependencies. The header is used for types and
// constants only; every call goes through the table below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "platform/shared_library.h"
#include "platform/strings.h"

namespace velkorin::api {

namespace {

constexpr size_t kDefaultBodyLimit = 10 * 1024 * 1024;

// The libcurl functions used here, each named without its "curl_" prefix.
// clang-format off
#define VELKORIN_CURL_FUNCTIONS(X) \
  X(global_init)                   \
  X(easy_init)                     \
  X(easy_reset)                    \
  X(easy_cleanup)                  \
  X(easy_setopt)                   \
  X(easy_getinfo)                  \
  X(easy_perform)                  \
  X(easy_strerror)                 \
  X(slist_append)                  \
  X(slist_free_all)                \
  X(url)                           \
  X(url_set)                       \
  X(url_cleanup)                   \
  X(url_strerror)
// clang-format on

struct CurlAPI {
#define VELKORIN_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  VELKORIN_CURL_FUNCTIONS(VELKORIN_CURL_MEMBER)
#undef VELKORIN_CURL_MEMBER
};

clierror::Result<CurlAPI> LoadCurl() {
  auto lib = platform::SharedLibrary::Open("libcurl.so.4");
  if (!lib) return clierror::Fail(lib.error());
  CurlAPI api;
#define VELKORIN_CURL_BIND(name)                                 \
  if (auto bound = lib->Bind("curl_" #name, api.name); !bound) { \
    return clierror::Fail(bound.error());                        \
  }
  VELKORIN_CURL_FUNCTIONS(VELKORIN_CURL_BIND)
#undef VELKORIN_CURL_BIND
  if (CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return clierror::Fail(
        clierror::Plain(std::string("cannot initialise libcurl: ") + api.easy_strerror(rc)));
  }
  return api;
}

// libcurl, loaded and initialised once for the whole process (on any thread, the first caller
// does it and the others wait), or why it could not be.
const clierror::Result<CurlAPI>& Curl() {
  static const clierror::Result<CurlAPI> loaded = LoadCurl();
  return loaded;
}

// The loaded libcurl; only called once Curl() has succeeded.
const CurlAPI& curl() { return *Curl(); }

// The transfer handle of the calling thread, kept from one request to the next: the connections
// it opens stay open in it, so that the hundreds of requests of a run do not each connect (and,
// over HTTPS, shake hands) anew. None when libcurl cannot make one.
CURL* HandleOfThisThread(const CurlAPI& api) {
  struct Kept {
    CURL* handle = nullptr;
    decltype(&::curl_easy_cleanup) cleanup = nullptr;
    ~Kept() {
      if (handle != nullptr) cleanup(handle);
    }
  };
  thread_local Kept kept;
  if (kept.handle == nullptr) {
    kept.handle = api.easy_init();
    kept.cleanup = api.easy_cleanup;
  }
  return kept.handle;
}

// Clears what one request set on a kept handle (pointers to its buffers among it) once the
// request ends; the handle's connections stay.
struct ResetWhenDone {
  const CurlAPI& api;
  CURL* handle;
  ~ResetWhenDone() { api.easy_reset(handle); }
};

struct ListDeleter {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl().url_cleanup(u); }
};

// The reason phrase for replies whose status line has none (HTTP/2).
std::string_view ReasonPhrase(long status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 413:
      return "Request Entity Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
  CURL* handle = nullptr;
  const HTTPRequest* request = nullptr;
  HTTPReply reply;
  std::string status_reason;
  bool in_final_headers = false;
  bool headers_done = false;
  bool limit_known = false;
  size_t limit = kDefaultBodyLimit;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (an interim 100 reply, or the next hop of a redirect) starts over.
    t->reply.headers.clear();
    t->status_reason.clear();
    t->headers_done = false;
    t->in_final_headers = false;
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      t->in_final_headers = !rest.starts_with('1');
      size_t sp2 = rest.find(' ');
      if (sp2 != std::string_view::npos) {
        t->status_reason = std::string(platform::TrimSpace(rest.substr(sp2 + 1)));
      }
    }
    return n;
  }
  if (line.empty()) {
    t->headers_done = t->in_final_headers;
    return n;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    t->reply.headers.emplace_back(std::string(line.substr(0, colon)),
                                  std::string(platform::TrimSpace(line.substr(colon + 1))));
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!t->limit_known) {
    long status = 0;
    curl().easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    if (t->request->body_limit) t->limit = t->request->body_limit(status);
    t->limit_known = true;
  }
  size_t room = t->limit - std::min(t->limit, t->reply.body.size());
  if (n > room) {
    t->reply.body.append(data, room);
    t->reply.body_truncated = true;
    return 0;  // stop reading: the rest is never fetched
  }
  t->reply.body.append(data, n);
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const platform::Context* ctx = t->request->context;
  return ctx && ctx->Done() ? 1 : 0;
}

// The text of a failed request: `Post "https://host/path": reason`.
clierror::Error SendError(const HTTPRequest& r, std::string_view reason) {
  std::string op = platform::AsciiLower(r.method);
  if (!op.empty()) op[0] = static_cast<char>(op[0] - 'a' + 'A');
  return clierror::Plain(op + " " + platform::Quote(r.url) + ": " + std::string(reason));
}

std::string_view ContextReason(const platform::Context& ctx) {
  return ctx.DeadlineExceeded() ? "context deadline exceeded" : "context canceled";
}

}  // namespace

std::optional<std::string> HTTPReply::Header(std::string_view name) const {
  std::string want = platform::AsciiLower(name);
  for (const auto& [k, v] : headers) {
    if (platform::AsciiLower(k) == want) return v;
  }
  return std::nullopt;
}

bool HasControlCharacter(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

clierror::Result<std::string> CheckRequestURL(std::string_view url) {
  if (HasControlCharacter(url)) {
    return clierror::Fail(
        clierror::Plain("parse " + platform::Quote(url) + ": invalid control character in URL"));
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    auto b = static_cast<unsigned char>(c);
    if (b == ' ' || b >= 0x80) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    } else {
      out += c;
    }
  }
  const auto& api = Curl();
  if (!api) return clierror::Fail(api.error());
  std::unique_ptr<CURLU, UrlDeleter> parsed(api->url());
  if (!parsed) return clierror::Fail(clierror::Plain("out of memory"));
  CURLUcode rc = api->url_set(parsed.get(), CURLUPART_URL, out.c_str(), CURLU_PATH_AS_IS);
  if (rc != CURLUE_OK) {
    return clierror::Fail(
        clierror::Plain("parse " + platform::Quote(url) + ": " + api->url_strerror(rc)));
  }
  return out;
}

clierror::Result<HTTPReply> SendHTTP(const HTTPRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (HasControlCharacter(name) || HasControlCharacter(value)) {
      return clierror::Fail(
          SendError(request, "invalid header field value for " + platform::Quote(name)));
    }
  }
  if (HasControlCharacter(request.url)) {
    return clierror::Fail(SendError(request, "invalid control character in URL"));
  }

  // The caller's deadline shortens the exchange's own limit.
  auto timeout = request.timeout;
  bool deadline_binds = false;
  if (request.context) {
    if (request.context->Done()) {
      return clierror::Fail(SendError(request, ContextReason(*request.context)));
    }
    if (auto deadline = request.context->Deadline()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - platform::Context::Clock::now());
      if (left <= std::chrono::milliseconds(0)) {
        return clierror::Fail(SendError(request, "context deadline exceeded"));
      }
      deadline_binds = left < timeout;
      timeout = std::min(timeout, left);
    }
  }
  if (timeout <= std::chrono::milliseconds(0)) timeout = std::chrono::milliseconds(1);

  const auto& loaded = Curl();
  if (!loaded) return clierror::Fail(SendError(request, loaded.error().Text()));
  const CurlAPI& api = *loaded;
  CURL* h = HandleOfThisThread(api);
  if (h == nullptr) return clierror::Fail(SendError(request, "cannot create a transfer handle"));

  Transfer t;
  t.handle = h;
  t.request = &request;
  char errbuf[CURL_ERROR_SIZE] = {0};

  std::unique_ptr<curl_slist, ListDeleter> headers;
  const ResetWhenDone reset{api, h};
  auto add_header = [&](const std::string& line) {
    curl_slist* next = api.slist_append(headers.get(), line.c_str());
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  // Bodies go out at once, without waiting for a "100 Continue".
  add_header("Expect:");

  api.easy_setopt(h, CURLOPT_URL, request.url.c_str());
  api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  api.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  api.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  if (request.follow_redirects) {
    api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // An HTTPS address is never followed to plain HTTP.
    api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR,
                    request.url.starts_with("https:") ? "https" : "http,https");
  } else {
    api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  api.easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  api.easy_setopt(h, CURLOPT_HEADERDATA, &t);
  api.easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  api.easy_setopt(h, CURLOPT_WRITEDATA, &t);
  api.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  api.easy_setopt(h, CURLOPT_XFERINFODATA, &t);

  if (request.method == "GET" && !request.body) {
    api.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method == "POST") {
      api.easy_setopt(h, CURLOPT_POST, 1L);
    } else {
      api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body || request.method == "POST") {
      static const char kEmpty[] = "";
      const char* data = request.body ? request.body->data() : kEmpty;
      curl_off_t size = request.body ? static_cast<curl_off_t>(request.body->size()) : 0;
      api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
      api.easy_setopt(h, CURLOPT_POSTFIELDS, data);
    }
  }
  api.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  CURLcode rc = api.easy_perform(h);
  bool cut_on_purpose = rc == CURLE_WRITE_ERROR && t.reply.body_truncated;
  if (rc != CURLE_OK && !cut_on_purpose) {
    std::string reason = errbuf[0] ? std::string(errbuf) : api.easy_strerror(rc);
    if (rc == CURLE_OPERATION_TIMEDOUT && deadline_binds) {
      reason = "context deadline exceeded";
    } else if (request.context && request.context->Done() &&
               (rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_OPERATION_TIMEDOUT)) {
      reason = ContextReason(*request.context);
    }
    if (!t.headers_done) return clierror::Fail(SendError(request, reason));
    t.reply.read_error = SendError(request, reason);
  }
  long status = 0;
  api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  t.reply.status = status;
  std::string reason =
      t.status_reason.empty() ? std::string(ReasonPhrase(status)) : t.status_reason;
  t.reply.status_text = std::to_string(status) + (reason.empty() ? "" : " " + reason);
  return std::move(t.reply);
}

}  // namespace velkorin::api

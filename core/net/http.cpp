#include "net/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace pluro::net {

namespace {

void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the answer's body goes, and how much of it may be kept.
struct BodySink {
  std::string* body;
  std::size_t limit;  // 0: no limit
};

size_t collect(char* data, size_t size, size_t count, void* target) {
  auto* sink = static_cast<BodySink*>(target);
  const std::size_t bytes = size * count;
  // Returning less than was handed over makes curl stop the transfer with a write error.
  if (sink->limit != 0 && sink->body->size() + bytes > sink->limit) return 0;
  sink->body->append(data, bytes);
  return bytes;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Performs the request on `curl`, a handle fresh or reset, whose connection cache may hold an
// open connection to the same service.
HttpResponse perform(CURL* curl, const HttpRequest& request) {
  HttpResponse response;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  const bool sendsBody = !request.body.empty() || request.method == "PUT" || request.method == "POST";
  std::vector<std::string> lines;
  for (const auto& [name, value] : request.headers) lines.push_back(name + ": " + value);
  // Without this curl would pause before a large body, waiting for a "100 Continue" that
  // many servers never send.
  if (sendsBody) lines.emplace_back("Expect:");
  for (const auto& line : lines) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) throw HttpError("no se pudo preparar la petición", false, {});
    static_cast<void>(headers.release());  // the grown list owns the old nodes now
    headers.reset(grown);
  }

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  BodySink sink{&response.body, request.maxBodyBytes};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeoutMs);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (sendsBody) {
    // The body is handed over from memory in one piece; its length is given explicitly so
    // binary content with zero bytes is sent whole.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  // The handle may outlive this call: it must not keep pointers into it.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  if (code != CURLE_OK) {
    std::string description = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    if (code == CURLE_WRITE_ERROR && sink.limit != 0) {
      description = "la respuesta pasa de " + std::to_string(sink.limit) + " bytes";
    }
    const bool answered = response.status != 0;
    throw HttpError(description, answered, std::move(response));
  }
  return response;
}

}  // namespace

HttpResponse send(const HttpRequest& request) {
  initialiseOnce();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) throw HttpError("no se pudo preparar la conexión", false, {});
  return perform(handle.get(), request);
}

HttpClient::~HttpClient() {
  for (void* handle : idle_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

HttpResponse HttpClient::send(const HttpRequest& request) {
  initialiseOnce();
  std::unique_ptr<CURL, EasyDeleter> handle;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      handle.reset(static_cast<CURL*>(idle_.back()));
      idle_.pop_back();
    }
  }
  if (handle) {
    // Back to the defaults, keeping the open connections.
    curl_easy_reset(handle.get());
  } else {
    handle.reset(curl_easy_init());
    if (!handle) throw HttpError("no se pudo preparar la conexión", false, {});
  }
  // A handle whose transfer failed is dropped with its connection, so a broken one is never
  // tried again.
  HttpResponse response = perform(handle.get(), request);
  std::lock_guard lock(mutex_);
  idle_.push_back(handle.release());
  return response;
}

}  // namespace pluro::net

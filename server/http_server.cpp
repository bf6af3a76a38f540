/*
 * Serves HTTP, plain or over TLS, with one event-loop thread for the network and a pool of workers
 * for the handlers. An accepted socket becomes a Connection, which reads a head, picks the route,
 * reads the body and queues the Exchange for a worker; back on the loop it writes the answer and
 * waits for the next request. Connections and their counts are touched only on the loop, so they
 * need no lock. Routes, TLS, log and observer are read without one and must be set before start(),
 * and listen() has to come before start() too.
 */
#include "http_server.h"

#include <sys/resource.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace pluro::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// After an answer that ends the connection, what the client still sends is read and dropped for
// at most this long, so that it reads the answer instead of a reset.
constexpr std::chrono::milliseconds kLinger{2000};

// In bytes, counted after percent-decoding.
constexpr std::size_t kMaxPath = 1024;

// Upper bounds in seconds, the unit in which record() observes.
const std::vector<double> kLatencyBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

// handle() asks for a text for whatever error status a handler left without a body, so a 401 set
// that way gets the default one.
std::string messageFor(int status) {
  switch (status) {
    case 400: return "Petición mal formada.";
    case 404: return "Ruta desconocida.";
    case 405: return "Método no permitido.";
    case 411: return "La petición debe anunciar la longitud de su cuerpo.";
    case 413: return "El cuerpo de la petición es demasiado grande.";
    case 431: return "Las cabeceras de la petición son demasiado grandes.";
    case 500: return "Error interno del servidor.";
    case 503: return "El servicio está ocupado. Vuelve a intentarlo en un momento.";
    case 507: return "El servidor se quedó sin espacio; no se guardó nada. Inténtalo más tarde.";
    default: return "Error del servidor.";
  }
}

void setMessage(httplib::Response& res, int status) {
  res.status = status;
  res.set_content(nlohmann::json{{"message", messageFor(status)}}.dump(), "application/json");
}

// A method as logs and metrics show it: one of a known few, so a client cannot make new series.
std::string methodLabel(std::string_view method) {
  for (const char* known : {"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH"}) {
    if (method == known) return known;
  }
  return "other";
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; `plusIsSpace` in a query. A malformed escape is kept as it is.
std::string decode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text. "%41" gives 'A' (4 * 16 + 1 = 65), while "%4" and
    // "%zz" pass through unchanged. The result is not decoded again: "%2541" becomes "%41".
    if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Cuts at '&' and at the first '=' before decoding, so an encoded %26 or %3D stays inside its
// value. "a=1&&b" gives `a` with "1" and `b` with an empty text; a repeated name keeps each of its
// values.
httplib::Params parseQuery(std::string_view query) {
  httplib::Params params;
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    params.emplace(decode(pair.substr(0, equals), true),
                   equals == std::string_view::npos ? std::string() : decode(pair.substr(equals + 1), true));
  }
  return params;
}

// Connections are counted per IPv4 address and per IPv6 /64, the block one subscriber gets.
std::string addressKey(const asio::ip::address& address) {
  if (address.is_v6()) {
    const auto v6 = address.to_v6();
    // An IPv4 client on a listener that takes both families arrives as a mapped IPv6 address.
    // Without this, such clients would share one /64 and with it one connection count.
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    // Clears the lower 8 of the 16 bytes, so that addresses of the same /64 give the same key.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
  }
  return address.to_string();
}

// A request the parser refused, as opposed to a client that left or was too slow.
bool malformed(const beast::error_code& error) {
  // bad_target serves just to get hold of the parser's error category. end_of_stream and
  // partial_message belong to it too, but they mean that the client closed the connection, which
  // deserves no 400.
  return error && error.category() == http::make_error_code(http::error::bad_target).category() &&
         error != http::error::end_of_stream && error != http::error::partial_message;
}

std::string utcNow() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const auto seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  // strftime knows whole seconds only; the milliseconds are written behind its `n` characters.
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
  return text;
}

// Threads that run handlers, fed by a bounded queue.
class WorkerPool {
 public:
  WorkerPool(int threads, std::size_t maxQueued) : maxQueued_(maxQueued) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  }
  ~WorkerPool() { stop(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the queue is full or the pool stopped: the job is not taken.
  bool post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      // The bound is on jobs that wait; those a worker already runs are not counted.
      if (stopping_ || queue_.size() >= maxQueued_) return false;
      queue_.push_back(std::move(job));
    }
    // Woken after the lock is released, so the worker does not run straight into a held mutex.
    ready_.notify_one();
    return true;
  }

  // Lets the running jobs end, drops the queued ones and joins the threads.
  void stop() {
    // Holds the queued jobs until the function ends. They are thus destroyed outside the lock,
    // which matters because each shares a connection whose destruction is then free to take its
    // time. A second call finds no joinable thread and does nothing more.
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(queue_);
    }
    ready_.notify_all();
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  std::vector<pthread_t> handles() {
    std::vector<pthread_t> out;
    for (auto& thread : threads_) out.push_back(thread.native_handle());
    return out;
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Tested before the queue is touched, since stop() leaves it empty and front() would have
        // nothing to give.
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      // Run without the lock, so the other workers can take jobs meanwhile. A job must not throw,
      // as that would end the process; handle() catches what handlers throw.
      job();
    }
  }

  std::size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Which functions are set tells the kind of route: onHead looks at `open`, handle() at `streamed`,
// then `file`, and otherwise calls `handler`.
struct Route {
  std::string method;
  std::regex pattern;
  std::string name;
  HttpServer::Handler handler;  // one of the three
  HttpServer::SinkOpener open;  // with `streamed`: a streamed body
  HttpServer::StreamedHandler streamed;
  HttpServer::FileHandler file;  // an answer that may be a file
};

// One request from its arrival to its answer; on the heap so that `matches` keeps pointing into
// the request's own path.
struct Exchange {
  httplib::Request request;
  httplib::Response response;
  // Points into Impl::routes, so no route may be added while requests are served: growing the
  // vector would move them.
  const Route* route = nullptr;
  std::string method;     // as logs show it
  std::string routeName;  // likewise
  // Set in onHead once the head is in. The measured time covers the body, the queue and the
  // handler, but neither the arrival of the head nor the writing of the answer.
  Clock::time_point arrived;
  std::unique_ptr<BodySink> sink;                   // a streamed route's body went here
  std::optional<http::file_body::value_type> file;  // the answer's body, when it is a file
};

// Hides the stream type, so that plain and TLS connections fit in one map. Shared ownership lets a
// pending operation keep its connection alive.
class ConnectionBase : public std::enable_shared_from_this<ConnectionBase> {
 public:
  virtual ~ConnectionBase() = default;
  virtual void begin() = 0;
  // At shutdown: closes the connection unless a request is under way on it.
  virtual void closeIfIdle() = 0;
  virtual void close() = 0;
};

}  // namespace

struct HttpServer::Impl {
  Impl(Metrics& metrics, HttpLimits limits)
      : metrics(metrics),
        limits(limits),
        openConnections(metrics.gauge("pluro_http_connections_open", "Connections open now")),
        requestsWaiting(metrics.gauge("pluro_http_requests_in_flight", "Requests read and not yet answered")) {
    // Names each reason up front with the same texts and labels as refused() and timedOut(); they
    // must stay equal, or they would name different series.
    for (const char* reason : {"per_address", "capacity"}) {
      metrics.counter("pluro_http_connections_refused_total", "Connections closed as soon as they were accepted",
                      {{"reason", reason}});
    }
    for (const char* reason : {"head_deadline", "body_deadline", "write_deadline", "idle"}) {
      metrics.counter("pluro_http_connections_timed_out_total", "Connections closed by one of their deadlines",
                      {{"reason", reason}});
    }
  }

  void timedOut(const char* reason) {
    metrics
        .counter("pluro_http_connections_timed_out_total", "Connections closed by one of their deadlines",
                 {{"reason", reason}})
        .add();
  }

  void refused(const char* reason) {
    metrics
        .counter("pluro_http_connections_refused_total", "Connections closed as soon as they were accepted",
                 {{"reason", reason}})
        .add();
  }

  // On the event loop, once per answer.
  void record(const Exchange& exchange, const std::string& address) {
    const int status = exchange.response.status;
    const double seconds = std::chrono::duration<double>(Clock::now() - exchange.arrived).count();
    metrics
        .counter("pluro_http_requests_total", "Requests answered, by method, route and status",
                 {{"method", exchange.method}, {"route", exchange.routeName}, {"status", std::to_string(status)}})
        .add();
    metrics
        .histogram("pluro_http_request_duration_seconds", "Time from a request's arrival to its answer, by route",
                   kLatencyBuckets, {{"method", exchange.method}, {"route", exchange.routeName}})
        .observe(seconds);
    if (log) {
      char millis[32];
      std::snprintf(millis, sizeof millis, "%.1fms", seconds * 1000);
      // The route's name stands in for the requested path, so what a path or query carries does
      // not get into this line.
      log(utcNow() + " " + address + " " + exchange.method + " " + exchange.routeName + " " + std::to_string(status) +
          " " + millis);
    }
  }

  // On a worker.
  void handle(Exchange& exchange) const {
    // The Exchange belongs to this worker until the answer is posted back to the loop, so no lock
    // is needed. An observer that throws leads to a 500 as a handler does.
    try {
      if (observer) observer(exchange.request);
      const Route& route = *exchange.route;
      if (route.streamed) {
        route.streamed(exchange.request, *exchange.sink, exchange.response);
      } else if (route.file) {
        std::string path;
        route.file(exchange.request, exchange.response, path);
        // A path counts only when the handler left the status unset or at 200; with any other
        // status the answer is what it put in `response`.
        if (!path.empty() && (exchange.response.status == -1 || exchange.response.status == 200)) {
          beast::error_code error;
          exchange.file.emplace();
          // Opened before anything is sent, so a file that is missing can still become a 404.
          exchange.file->open(path.c_str(), beast::file_mode::scan, error);
          if (error) {
            exchange.file.reset();
            setMessage(exchange.response, 404);
          }
        }
      } else {
        route.handler(exchange.request, exchange.response);
      }
    } catch (...) {
      // Nothing has been sent yet, so the half-made answer can be thrown away whole. An exception
      // leaving the worker's thread would end the process.
      exchange.response = httplib::Response();
      exchange.file.reset();
      setMessage(exchange.response, 500);
    }
    // -1 is httplib's mark for a status that was not set.
    if (exchange.response.status == -1) exchange.response.status = 200;
    if (exchange.response.status >= 400 && exchange.response.body.empty()) {
      setMessage(exchange.response, exchange.response.status);
    }
  }

  void accept();
  void admit(tcp::socket socket);
  void release(ConnectionBase* connection, const std::string& key);
  void beginShutdown();
  void endLoop();

  Metrics& metrics;
  HttpLimits limits;
  Gauge& openConnections;
  Gauge& requestsWaiting;
  std::vector<Route> routes;
  std::function<void(const std::string&)> log;
  std::function<void(const httplib::Request&)> observer;

  std::optional<ssl::context> tls;  // before the loop, which may still hold streams that use it
  // The hint tells Asio that one thread runs the loop.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};
  asio::steady_timer drainTimer{io};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
  std::unique_ptr<WorkerPool> pool;
  std::thread loop;
  // Worked out by listen(). While it is 0, admit() turns every connection away.
  std::size_t connectionCap = 0;

  std::mutex lifecycle;  // guards the two flags below
  bool started = false;
  bool stopped = false;

  // Touched only on the event loop.
  bool stopping = false;
  // Weak, so that the map keeps no connection alive; the raw pointer is the key by which release()
  // finds the entry.
  std::unordered_map<ConnectionBase*, std::weak_ptr<ConnectionBase>> open;
  // Entries are erased when their count falls to zero, so the map does not grow with every address
  // ever seen.
  std::unordered_map<std::string, int> perAddress;
};

namespace {

// One client connection, run as a chain of asynchronous steps: begin, readHead, onHead, one of the
// two body readers, dispatch, answer, then waitForRequest or linger. At most one network operation
// is under way at a time. Its callback holds `self`, and so does a job given to a worker, which is
// what keeps the object alive; once no step holds it, it is destroyed.
template <class Stream>
class Connection final : public ConnectionBase {
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

 public:
  Connection(HttpServer::Impl& server, tcp::socket socket, std::string key, std::string address)
      : server_(server),
        limits_(server.limits),
        stream_(makeStream(server, std::move(socket))),
        key_(std::move(key)),
        address_(std::move(address)),
        buffer_(server.limits.maxHeadBytes + 4096),
        started_(Clock::now()) {}

  void begin() override {
    // The first request's head, TLS handshake included, is due a fixed time after the start.
    lowest().expires_at(started_ + limits_.headDeadline);
    state_ = State::Head;
    if constexpr (kTls) {
      stream_.async_handshake(ssl::stream_base::server, [self = self()](const beast::error_code& error) {
        if (error) return self->ended(error, "head_deadline");
        self->readHead();
      });
    } else {
      readHead();
    }
  }

  // A request is under way from its first byte on: one whose head is arriving is let finish too
  // (its head deadline is no longer than the drain).
  void closeIfIdle() override {
    // During the first TLS handshake there is no parser and the buffer is empty, so such a
    // connection counts as idle and is closed.
    const bool nothingYet = buffer_.size() == 0 && !(parser_ && parser_->got_some());
    if (state_ == State::Idle || (state_ == State::Head && nothingYet)) close();
  }

  void close() override {
    // Closing cancels the pending operation, whose callback then fails and comes here again
    // through ended(); the flag makes the second call do nothing.
    if (closed_) return;
    closed_ = true;
    lowest().close();
    server_.release(this, key_);
  }

 private:
  enum class State { Head, Body, Handling, Writing, Idle, Closing };

  static Stream makeStream(HttpServer::Impl& server, tcp::socket socket) {
    if constexpr (kTls) {
      return Stream(beast::tcp_stream(std::move(socket)), *server.tls);
    } else {
      return Stream(std::move(socket));
    }
  }

  std::shared_ptr<Connection> self() { return std::static_pointer_cast<Connection>(shared_from_this()); }
  // Deadlines and the socket belong to the TCP layer, which for TLS lies beneath the stream.
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  std::chrono::milliseconds transferTime(std::size_t bytes) const {
    // A rate of zero is taken as 1 to keep the division defined. At 1000 bytes per second, 5000
    // bytes are given 5000 ms.
    const std::size_t rate = std::max<std::size_t>(limits_.bodyMinBytesPerSecond, 1);
    return std::chrono::milliseconds(static_cast<std::int64_t>(bytes * 1000 / rate));
  }

  // A read or write that failed: a deadline is counted under `deadline`; the rest (the client
  // left, a reset) just ends the connection.
  void ended(const beast::error_code& error, const char* deadline) {
    if (error == beast::error::timeout) server_.timedOut(deadline);
    close();
  }

  // A kept-alive connection, waiting for its next request.
  void waitForRequest() {
    state_ = State::Idle;
    // Shutdown may have begun while the last answer was being written, after keepAlive_ had been
    // decided.
    if (server_.stopping) return close();
    // The client sent its next request ahead, and some of it is here already; waiting for more
    // first could mean waiting for bytes that never come.
    if (buffer_.size() > 0) {
      lowest().expires_after(limits_.headDeadline);
      return readHead();
    }
    lowest().expires_after(limits_.idleTimeout);
    // Waits for the first bytes under the idle deadline, which the head deadline then replaces. A
    // quiet connection and a slow head are so counted under different reasons.
    stream_.async_read_some(buffer_.prepare(1024), [self = self()](const beast::error_code& error, std::size_t n) {
      if (error) return self->ended(error, "idle");
      self->buffer_.commit(n);
      self->lowest().expires_after(self->limits_.headDeadline);
      self->readHead();
    });
  }

  void readHead() {
    state_ = State::Head;
    // A parser serves one message, so each request gets a new one. Bytes read beyond the head stay
    // in `buffer_`.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.maxHeadBytes));
    // The body's limit depends on the route, known once the head is in (see onHead).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = self()](const beast::error_code& error, std::size_t) { self->onHead(error); });
  }

  void onHead(const beast::error_code& error) {
    // Made before the error is looked at, because refuse() ends in answer(), which records the
    // Exchange. Until a route matches it carries the fixed labels set here.
    exchange_ = std::make_shared<Exchange>();
    exchange_->arrived = Clock::now();
    exchange_->routeName = "unknown";
    exchange_->method = "other";
    // The limits are tested before malformed(), since their errors share its category and would
    // otherwise be answered with 400.
    if (error == http::error::header_limit || error == http::error::buffer_overflow) return refuse(431);
    if (error == http::error::body_limit) return refuse(413);
    if (malformed(error)) return refuse(400);
    if (error) return ended(error, "head_deadline");

    const auto& head = parser_->get();
    exchange_->method = methodLabel(head.method_string());
    const std::string_view target = head.target();
    const auto question = target.find('?');
    // Decoded before matching, so an encoded slash, %2F, is a slash to the patterns; a '+' stays
    // as it is in a path.
    std::string path = decode(target.substr(0, question), false);
    const Route* found = nullptr;
    std::string allowed;  // the methods of the routes whose pattern the path matches
    // No route is this long; the regular expressions, which recurse per character, never see such a path.
    if (path.size() > kMaxPath) return refuse(404);
    for (const auto& route : server_.routes) {
      // A path may match several routes with different methods, so the search goes on until the
      // method fits too. With PUT and GET registered on one path, a DELETE gets 405 with "PUT,
      // GET" and is recorded under the first one's name.
      if (!std::regex_match(path, route.pattern)) continue;
      if (allowed.empty()) exchange_->routeName = route.name;
      allowed += (allowed.empty() ? "" : ", ") + route.method;
      // Compared exactly: HEAD is not served by a GET route but needs one of its own.
      if (route.method == head.method_string()) {
        found = &route;
        exchange_->routeName = route.name;
        break;
      }
    }
    if (!found && !allowed.empty()) return refuse(405, allowed);
    if (!found) return refuse(404);

    auto& request = exchange_->request;
    exchange_->route = found;
    // `request.matches` will point into this string, so it must not change from here on.
    request.path = std::move(path);
    if (question != std::string_view::npos) request.params = parseQuery(target.substr(question + 1));
    // No path segment or query value of the protocol holds a NUL; refused here, it reaches no
    // handler and no storage (some cannot keep one).
    bool nul = request.path.find('\0') != std::string::npos;
    for (const auto& [name, value] : request.params) {
      nul = nul || name.find('\0') != std::string::npos || value.find('\0') != std::string::npos;
    }
    if (nul) return refuse(400);
    const bool streamed = static_cast<bool>(found->open);
    if (!streamed) {
      // A body announced as too large is refused before any more of it is read.
      if (parser_->content_length() && *parser_->content_length() > limits_.maxBodyBytes) return refuse(413);
      parser_->body_limit(limits_.maxBodyBytes);  // what arrives in chunks is counted as it comes
    } else if (!parser_->content_length() || parser_->chunked()) {
      // readStreamedSome counts down from the announced length, so a chunked body, which has none,
      // cannot be streamed.
      return refuse(411);
    } else {
      // The opener decides from the headers and path groups, so the request is filled before the
      // body is read. dispatch() does not fill it again for a streamed route.
      fillRequest(parser_->get());
      httplib::Response refusal;
      exchange_->sink = found->open(request, refusal);
      // Without a sink the opener's refusal is the answer, completed with 400 and a message where
      // it left them out. The body remains unread, so the connection has to end.
      if (!exchange_->sink) {
        if (refusal.status == -1) refusal.status = 400;
        if (refusal.body.empty()) setMessage(refusal, refusal.status);
        keepAlive_ = false;
        version_ = head.version();
        return answer(refusal, true);
      }
    }
    // The go-ahead comes after the checks above, so a client that waits for it does not send a
    // body that would be refused. The message is a member because the write outlasts this
    // function.
    if (beast::iequals(head[http::field::expect], "100-continue") && !parser_->is_done()) {
      continue_.emplace(http::status::continue_, head.version());
      lowest().expires_after(limits_.writeGrace);
      http::async_write(stream_, *continue_, [self = self(), streamed](const beast::error_code& e, std::size_t) {
        if (e) return self->ended(e, "write_deadline");
        if (streamed) return self->readStreamed();
        self->readBody();
      });
      return;
    }
    if (streamed) return readStreamed();
    readBody();
  }

  // The request's fields but its body, from the parsed head.
  template <class Head>
  void fillRequest(const Head& head) {
    auto& request = exchange_->request;
    request.method = std::string(head.method_string());
    request.target = std::string(head.target());
    request.version = head.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    request.headers.clear();
    for (const auto& field : head)
      request.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    request.remote_addr = address_;
    request.remote_port = remotePort();
    std::regex_match(request.path, request.matches, exchange_->route->pattern);
  }

  // A streamed body: what came with the head first, then reads of at most one chunk straight
  // from the stream into the sink, never past the announced length (what follows belongs to
  // the next request).
  void readStreamed() {
    state_ = State::Body;
    bodyStart_ = Clock::now();
    streamLength_ = static_cast<std::size_t>(*parser_->content_length());
    remaining_ = streamLength_;
    version_ = parser_->get().version();
    keepAlive_ = parser_->get().keep_alive();
    // The rest of the body is read raw. What is needed of the head has been copied out, and the
    // missing parser tells dispatch() that the request is already filled.
    parser_.reset();
    // With 300 bytes buffered and 200 announced, 200 go to the sink and 100 stay for the next
    // request.
    const std::size_t buffered = std::min(buffer_.size(), remaining_);
    if (buffered > 0) {
      const auto* data = static_cast<const char*>(buffer_.data().data());
      // With the parser gone, refuse() takes the body as unread and ends the connection.
      if (!exchange_->sink->write(data, buffered)) return refuse(507);
      buffer_.consume(buffered);
      remaining_ -= buffered;
    }
    // 64 KiB, allocated with the first streamed body and used again for later ones on this
    // connection.
    if (chunk_.empty()) chunk_.resize(64 * std::size_t{1024});
    readStreamedSome();
  }

  void readStreamedSome() {
    if (remaining_ == 0) return dispatch();
    // Reckoned from the start of the body, so each read sets the same instant and a trickle of
    // bytes wins no extra time.
    lowest().expires_at(bodyStart_ + limits_.bodyGrace + transferTime(streamLength_));
    stream_.async_read_some(asio::buffer(chunk_.data(), std::min(chunk_.size(), remaining_)),
                            [self = self()](const beast::error_code& error, std::size_t n) {
                              // The handler does not run for a body that broke off; the sink goes
                              // away with the Exchange.
                              if (error) return self->ended(error, "body_deadline");
                              self->remaining_ -= n;
                              if (!self->exchange_->sink->write(self->chunk_.data(), n)) return self->refuse(507);
                              self->readStreamedSome();
                            });
  }

  void readBody() {
    state_ = State::Body;
    // A request without a body is complete with its head and needs no read.
    if (parser_->is_done()) return dispatch();
    bodyStart_ = Clock::now();
    received_ = 0;
    readBodySome();
  }

  // The body is due its grace plus its announced length (or, in chunks, what has come so far)
  // at the minimum rate.
  void readBodySome() {
    // With a grace of 10 s and 1000 bytes per second, 20000 announced bytes are due 30 s after the
    // start. In chunks the due time moves on as bytes come in.
    const std::size_t due =
        parser_->content_length() ? static_cast<std::size_t>(*parser_->content_length()) : received_;
    lowest().expires_at(bodyStart_ + limits_.bodyGrace + transferTime(due));
    http::async_read_some(stream_, buffer_, *parser_, [self = self()](const beast::error_code& error, std::size_t n) {
      self->received_ += n;
      if (error == http::error::body_limit) return self->refuse(413);
      if (malformed(error)) return self->refuse(400);
      if (error) return self->ended(error, "body_deadline");
      if (self->parser_->is_done()) return self->dispatch();
      self->readBodySome();
    });
  }

  void dispatch() {
    state_ = State::Handling;
    // Nothing is read or written while the handler runs, so no deadline applies; answer() sets the
    // next one.
    lowest().expires_never();
    if (parser_) {  // a streamed body left no parser: its request is filled already
      auto message = parser_->release();
      parser_.reset();
      fillRequest(message);
      exchange_->request.body = std::move(message.body());
      version_ = message.version();
      keepAlive_ = message.keep_alive();
    }

    server_.requestsWaiting.add(1);
    auto exchange = exchange_;
    // The job shares both the connection and the Exchange, so a close() during the handler leaves
    // them alive. The answer is posted back because the stream may be used on the loop only.
    const bool taken = server_.pool->post([self = self(), exchange, &server = server_] {
      server.handle(*exchange);
      asio::post(server.io, [self, exchange] {
        self->server_.requestsWaiting.add(-1);
        self->answer(exchange->response, false);
      });
    });
    // The queue was full or the pool has stopped. The request was read to its end, so the
    // connection can still be kept for another try.
    if (!taken) {
      server_.requestsWaiting.add(-1);
      httplib::Response busy;
      setMessage(busy, 503);
      busy.set_header("Retry-After", "1");
      answer(busy, false);
    }
  }

  // An answer the server makes itself before the request is handled; the connection ends after
  // it unless the whole request was read.
  void refuse(int status, const std::string& allow = {}) {
    httplib::Response res;
    setMessage(res, status);
    if (!allow.empty()) res.set_header("Allow", allow);
    // The connection survives a refusal only if the request was read to its end, as with a 404 for
    // a GET without a body; unread body bytes would be taken for the next request. After 400, 413
    // and 431 it ends in any case.
    const bool whole = parser_ && parser_->is_done() && status != 413 && status != 431 && status != 400;
    if (parser_ && parser_->is_header_done()) version_ = parser_->get().version();
    keepAlive_ = whole && parser_->get().keep_alive();
    answer(res, !whole);
  }

  void answer(httplib::Response& res, bool thenClose) {
    // The connection may have been closed at the drain's end while the handler ran.
    if (closed_) return;
    state_ = State::Writing;
    // A refusal comes in a response of its own, so its status is copied to where record() reads
    // it. Recording happens before the write: an answer the client does not take counts as well.
    exchange_->response.status = res.status;
    server_.record(*exchange_, address_);
    answer_.emplace();
    answer_->version(version_);
    answer_->result(static_cast<unsigned>(res.status));
    for (const auto& [name, value] : res.headers) {
      if (beast::iequals(name, "Content-Length") || beast::iequals(name, "Connection") ||
          beast::iequals(name, "Transfer-Encoding")) {
        // These describe the framing, which keep_alive() and prepare_payload() set below from the
        // real body; a handler's own values could contradict it.
        continue;
      }
      // insert, unlike set, keeps several headers of the same name.
      answer_->insert(name, value);
    }
    keepAlive_ = keepAlive_ && !thenClose && !server_.stopping;
    if (exchange_->file) {
      // A file answer: the same head, and the file read piece by piece as it is written.
      fileAnswer_.emplace();
      // handle() opens a file only for a 200, so no other status can get here.
      fileAnswer_->result(http::status::ok);
      fileAnswer_->version(version_);
      fileAnswer_->body() = std::move(*exchange_->file);
      for (const auto& field : *answer_) fileAnswer_->insert(field.name_string(), field.value());
      answer_.reset();
      fileAnswer_->keep_alive(keepAlive_);
      // Sets Content-Length from the size of the open file.
      fileAnswer_->prepare_payload();
      exchange_.reset();
      lowest().expires_after(limits_.writeGrace + transferTime(static_cast<std::size_t>(fileAnswer_->body().size())));
      http::async_write(stream_, *fileAnswer_, [self = self()](const beast::error_code& error, std::size_t) {
        self->fileAnswer_.reset();
        if (error) return self->ended(error, "write_deadline");
        if (!self->keepAlive_) return self->linger();
        self->waitForRequest();
      });
      return;
    }
    answer_->body() = std::move(res.body);
    answer_->keep_alive(keepAlive_);
    answer_->prepare_payload();
    // Lets go of the request and its sink before the write, so a slow reader does not hold them.
    // The body was moved out above.
    exchange_.reset();
    lowest().expires_after(limits_.writeGrace + transferTime(answer_->body().size()));
    // The message must outlive the write, so it is a member, dropped in the callback.
    http::async_write(stream_, *answer_, [self = self()](const beast::error_code& error, std::size_t) {
      self->answer_.reset();
      if (error) return self->ended(error, "write_deadline");
      if (!self->keepAlive_) return self->linger();
      self->waitForRequest();
    });
  }

  // Ends the sending side, then reads and drops what the client still sends until it closes,
  // for a short while at most.
  void linger() {
    state_ = State::Closing;
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Set once and not renewed in drop(), so a client that goes on sending is still cut off after
    // kLinger.
    lowest().expires_after(kLinger);
    drop();
  }

  void drop() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(4096), [self = self()](const beast::error_code& error, std::size_t) {
      if (error) return self->close();
      self->drop();
    });
  }

  int remotePort() {
    // If the client is already gone, the error is swallowed and the port is 0.
    beast::error_code ignored;
    return lowest().socket().remote_endpoint(ignored).port();
  }

  HttpServer::Impl& server_;
  const HttpLimits& limits_;
  Stream stream_;
  std::string key_;
  std::string address_;
  // Capped a little above the head limit. It also holds what arrived behind the head, which the
  // body readers or the next request use first.
  beast::flat_buffer buffer_;
  Clock::time_point started_;
  Clock::time_point bodyStart_;
  std::size_t received_ = 0;
  std::size_t streamLength_ = 0;  // a streamed body's announced length
  std::size_t remaining_ = 0;     // and what is still to come of it
  std::vector<char> chunk_;       // one read of a streamed body
  State state_ = State::Head;
  bool closed_ = false;
  bool keepAlive_ = false;
  // 11 stands for HTTP/1.1 and is used when an answer is due before any head could be parsed.
  unsigned version_ = 11;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::empty_body>> continue_;
  std::optional<http::response<http::string_body>> answer_;
  std::optional<http::response<http::file_body>> fileAnswer_;
  std::shared_ptr<Exchange> exchange_;
};

}  // namespace

void HttpServer::Impl::accept() {
  acceptor.async_accept([this](const beast::error_code& error, tcp::socket socket) {
    // beginShutdown closes the acceptor, which ends the pending accept here; no new one is
    // started.
    if (!acceptor.is_open()) return;
    if (error) {
      // Out of descriptors, most likely: the waiting connection stays queued; try again shortly.
      acceptRetry.expires_after(std::chrono::milliseconds(100));
      acceptRetry.async_wait([this](const beast::error_code& e) {
        if (!e) accept();
      });
      return;
    }
    admit(std::move(socket));
    accept();
  });
}

void HttpServer::Impl::admit(tcp::socket socket) {
  beast::error_code error;
  const auto peer = socket.remote_endpoint(error);
  // Returning without handing the socket on closes it, here and in the refusals below.
  if (error || stopping) return;
  std::string key = addressKey(peer.address());
  if (open.size() >= connectionCap) return refused("capacity");
  // A limit of 0 switches the count per address off.
  const auto count = perAddress.find(key);
  if (limits.maxConnectionsPerAddress > 0 && count != perAddress.end() &&
      count->second >= limits.maxConnectionsPerAddress) {
    return refused("per_address");
  }
  // An answer goes out as headers then body: without this, Nagle's algorithm holds the body
  // until the client's delayed acknowledgement of the headers, some 40 ms on every request.
  socket.set_option(tcp::no_delay(true), error);
  // The full address goes to the log and the handlers, while the counting uses `key`, which may
  // stand for a whole /64.
  std::string address = peer.address().to_string();
  std::shared_ptr<ConnectionBase> connection;
  if (tls) {
    connection = std::make_shared<Connection<TlsStream>>(*this, std::move(socket), key, std::move(address));
  } else {
    connection = std::make_shared<Connection<PlainStream>>(*this, std::move(socket), key, std::move(address));
  }
  // Entered before begin(), so that a close() from a later step finds something to release. When
  // this function returns, the connection lives on through its pending operation alone.
  open.emplace(connection.get(), connection);
  ++perAddress[key];
  openConnections.add(1);
  connection->begin();
}

void HttpServer::Impl::release(ConnectionBase* connection, const std::string& key) {
  // A connection no longer in the map has been counted out already, so the counts cannot fall
  // twice.
  if (open.erase(connection) == 0) return;
  openConnections.add(-1);
  if (const auto count = perAddress.find(key); count != perAddress.end() && --count->second <= 0) {
    perAddress.erase(count);
  }
  // The last connection to go ends the drain before its timeout.
  if (stopping && open.empty()) endLoop();
}

void HttpServer::Impl::beginShutdown() {
  // Set first, since answer() and waitForRequest() use it to end connections instead of keeping
  // them.
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  acceptRetry.cancel();
  // Closing a connection erases it from `open`, which would break a loop over the map; the
  // connections are therefore gathered first.
  std::vector<std::shared_ptr<ConnectionBase>> all;
  for (const auto& [raw, weak] : open) {
    if (auto connection = weak.lock()) all.push_back(std::move(connection));
  }
  for (const auto& connection : all) connection->closeIfIdle();
  // release() may have ended the loop already; endLoop() can run twice without harm.
  if (open.empty()) return endLoop();
  drainTimer.expires_after(limits.drainTimeout);
  drainTimer.async_wait([this](const beast::error_code& error) {
    // The timer was cancelled because every connection had gone.
    if (error) return;
    std::vector<std::shared_ptr<ConnectionBase>> left;
    for (const auto& [raw, weak] : open) {
      if (auto connection = weak.lock()) left.push_back(std::move(connection));
    }
    for (const auto& connection : left) connection->close();
    endLoop();
  });
}

void HttpServer::Impl::endLoop() {
  drainTimer.cancel();
  keepRunning.reset();
  // run() returns without waiting for what is still pending.
  io.stop();
}

HttpServer::HttpServer(Metrics& metrics, HttpLimits limits) : impl_(std::make_unique<Impl>(metrics, limits)) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::route(const std::string& method, const std::string& pattern, const std::string& name,
                       Handler handler) {
  // The pattern has to match the whole decoded path. Among routes of the same method, the one
  // registered first wins. A malformed pattern throws here, at registration.
  impl_->routes.push_back(Route{method, std::regex(pattern), name, std::move(handler), {}, {}, {}});
}

void HttpServer::routeStreamed(const std::string& method, const std::string& pattern, const std::string& name,
                               SinkOpener open, StreamedHandler handler) {
  Route route{method, std::regex(pattern), name, {}, std::move(open), std::move(handler), {}};
  impl_->routes.push_back(std::move(route));
}

void HttpServer::routeFile(const std::string& method, const std::string& pattern, const std::string& name,
                           FileHandler handler) {
  Route route{method, std::regex(pattern), name, {}, {}, {}, std::move(handler)};
  impl_->routes.push_back(std::move(route));
}

void HttpServer::useTls(const std::string& certFile, const std::string& keyFile) {
  // Built aside and moved in only when both files have loaded, so a failure leaves the server as
  // it was.
  ssl::context context(ssl::context::tls_server);
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                      ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  try {
    context.use_certificate_chain_file(certFile);
    context.use_private_key_file(keyFile, ssl::context::pem);
  } catch (const boost::system::system_error&) {
    throw std::runtime_error("cannot load the TLS certificate or key");
  }
  // From now on admit() makes TLS connections only; one server does not serve both kinds.
  impl_->tls.emplace(std::move(context));
}

// Called on the event loop once per answer, so a slow log holds up every connection.
void HttpServer::setRequestLog(std::function<void(const std::string& line)> log) { impl_->log = std::move(log); }

// Called on the workers, possibly on several at once, before each handler; it must be able to bear
// that.
void HttpServer::setObserver(std::function<void(const httplib::Request&)> observer) {
  impl_->observer = std::move(observer);
}

int HttpServer::listen(const std::string& host, int port) {
  auto& impl = *impl_;
  try {
    tcp::resolver resolver(impl.io);
    const auto found =
        resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service);
    // Only the first address the name resolves to is used.
    const tcp::endpoint endpoint = found.begin()->endpoint();
    impl.acceptor.open(endpoint.protocol());
    // Lets a restarted service bind its port while old connections still linger in TIME_WAIT.
    impl.acceptor.set_option(asio::socket_base::reuse_address(true));
    impl.acceptor.bind(endpoint);
    impl.acceptor.listen(asio::socket_base::max_listen_connections);
  } catch (const boost::system::system_error& error) {
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + error.what());
  }
  // Descriptors are kept for the database, the listener and the log.
  rlimit files{};
  std::size_t cap = static_cast<std::size_t>(std::max(impl.limits.maxConnections, 1));
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    // A descriptor limit of 1024 leaves 960 connections, one of 100 leaves 50; maxConnections is
    // still the upper bound.
    cap = std::min<std::size_t>(cap, files.rlim_cur > 128 ? files.rlim_cur - 64 : files.rlim_cur / 2);
  }
  impl.connectionCap = cap;
  // With port 0 the system picks one, so the port really bound is returned.
  return impl.acceptor.local_endpoint().port();
}

void HttpServer::start() {
  auto& impl = *impl_;
  {
    std::lock_guard lock(impl.lifecycle);
    // A second start does nothing, and neither does one after stop(): a server runs once.
    if (impl.started || impl.stopped) return;
    impl.started = true;
  }
  int workers = impl.limits.workers;
  // hardware_concurrency() may answer 0, which becomes 2; 64 becomes 16.
  if (workers <= 0) workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 16);
  impl.pool = std::make_unique<WorkerPool>(workers, static_cast<std::size_t>(std::max(impl.limits.maxQueued, 0)));
  impl.keepRunning.emplace(impl.io.get_executor());
  // Called on this thread while no loop runs yet. The pool exists by now, as the first request
  // will need it.
  impl.accept();
  impl.loop = std::thread([&impl] {
    for (;;) {
      try {
        // Returns normally after endLoop(). After an exception it may be called again without a
        // restart.
        impl.io.run();
        return;
      } catch (const std::exception&) {
        // A failure outside any connection's handling: the loop goes on serving the others.
      }
    }
  });
}

void HttpServer::stop() {
  auto& impl = *impl_;
  {
    std::lock_guard lock(impl.lifecycle);
    const bool running = impl.started && !impl.stopped;
    // Set even if the server never ran, so a later start() is refused.
    impl.stopped = true;
    if (!running) return;
  }
  // The open connections belong to the loop, so the shutdown has to run there.
  asio::post(impl.io, [&impl] { impl.beginShutdown(); });
  // The loop ends first, so no new jobs are posted; then the pool waits for handlers still
  // running, whose answers are no longer sent. A handler must not call this, as it would wait for
  // its own thread.
  impl.loop.join();
  impl.pool->stop();
}

// Empty before start(); afterwards the loop's thread comes first, then the workers.
std::vector<pthread_t> HttpServer::threads() const {
  std::vector<pthread_t> out;
  if (!impl_->pool) return out;
  out.push_back(impl_->loop.native_handle());
  for (const pthread_t worker : impl_->pool->handles()) out.push_back(worker);
  return out;
}

// Raises the soft limit to the hard one and reads it back, so a raise that failed reports the
// limit still in force. -1 means no limit or one that could not be read. listen() derives its cap
// from the soft limit, so this helps only when called before it.
long raiseOpenFileLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return -1;
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  return files.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(files.rlim_cur);
}

}  // namespace pluro::server

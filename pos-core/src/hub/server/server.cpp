#include "pos-core/src/hub/server/server.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <stop_token>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <fmt/format.h>

#include "pos-core/src/app/runtime/push_watch.hpp"
#include "pos-core/src/base/log.hpp"
#include "pos-core/src/erp/transfer_stop.hpp"
#include "pos-core/src/platform/local_address.hpp"

namespace pos {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kStreamQueue = 16;
constexpr auto kAcceptPause = std::chrono::milliseconds(200);
// Probes after 20 s of silence, every 10 s, four unanswered end it; data left
// unacknowledged for a minute ends it too.
constexpr int kKeepAliveIdleSeconds = 20;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 4;
constexpr unsigned int kUnacknowledgedMillis = 60000;

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

class EventQueue;
class PushNotices;

// The event streams of a listener, closed when it stops so that no stream
// task posts to a runtime that is going away.
struct StreamRegistry {
  std::mutex mutex;
  std::vector<std::weak_ptr<EventQueue>> queues;
};

// A pool whose threads start with its first work: many outlets forward few
// calls to the back office or none.
class PoolStartedWhenNeeded {
 public:
  explicit PoolStartedWhenNeeded(std::size_t threads) : threads_(threads) {}

  asio::thread_pool& get() {
    std::call_once(started_, [&] { pool_.emplace(threads_); });
    return *pool_;
  }
  // Waits for its work to end; only once nothing can call `get` any more.
  void join() {
    if (pool_) pool_->join();
  }

 private:
  const std::size_t threads_;
  std::once_flag started_;
  std::optional<asio::thread_pool> pool_;
};

// What the accept loop shares with its connections, read-only but for the
// open count.
struct Listener {
  StreamRegistry* streams;
  HubTlsConfig tls;
  std::weak_ptr<PosApp> state;
  HubServerConfig config;
  std::shared_ptr<HubRouteServices> services;
  asio::thread_pool* pool;
  PoolStartedWhenNeeded* back_office;  // forwarded calls, at most `limits.back_office_calls` at once
  std::stop_token cut;                 // asked when the listener stops: forwarded transfers end
  std::shared_ptr<PushNotices> notices;
  HubListenerLimits limits;
  std::atomic<std::size_t> open{0};
  std::atomic<std::size_t> forwarding{0};
};

std::string endpoint_text(const tcp::endpoint& peer) {
  return peer.address().is_v6() ? fmt::format("[{}]:{}", peer.address().to_string(), peer.port())
                                : fmt::format("{}:{}", peer.address().to_string(), peer.port());
}

// Writes `buffers` whole, each step of progress within `idle`: a peer that
// stops reading ends the connection instead of holding its slot. A read may
// be pending meanwhile; its own time limit stays as it was.
template <class Buffers>
awaitable<beast::error_code> write_paced(TlsStream& stream, Buffers buffers, std::chrono::milliseconds idle) {
  beast::buffers_suffix<Buffers> rest(buffers);
  while (beast::buffer_bytes(rest) > 0) {
    beast::get_lowest_layer(stream).expires_after(idle);
    auto [error, written] = co_await stream.async_write_some(rest, kTuple);
    if (error) co_return error;
    rest.consume(written);
  }
  co_return beast::error_code{};
}

// An HTTP message, or only its head, written as `write_paced` writes.
template <class Serializer>
awaitable<beast::error_code> write_message_paced(TlsStream& stream, Serializer& serializer,
                                                 std::chrono::milliseconds idle, bool head_only = false) {
  while (!(head_only ? serializer.is_header_done() : serializer.is_done())) {
    beast::get_lowest_layer(stream).expires_after(idle);
    auto [error, written] = co_await http::async_write_some(stream, serializer, kTuple);
    if (error) co_return error;
  }
  co_return beast::error_code{};
}

// Runs `work` on the blocking pool and resumes on the caller's executor.
template <class T, class Work>
awaitable<T> on_pool(asio::thread_pool& pool, Work work) {
  co_return co_await asio::co_spawn(
      pool.get_executor(), [work = std::move(work)]() mutable -> awaitable<T> { co_return work(); },
      asio::use_awaitable);
}

// The one thread the parked polls of a listener share: it waits on the push
// watch for the lowest sequence a parked poll saw, and hands each poll whose
// sequence has been passed its notice, which must only hand the news over.
class PushNotices {
 public:
  PushNotices() : thread_([this] { run(); }) {}
  PushNotices(const PushNotices&) = delete;
  PushNotices& operator=(const PushNotices&) = delete;
  ~PushNotices() { stop(); }

  std::uint64_t add(std::shared_ptr<PushSeqWatch> watch, std::int64_t seen, std::function<void()> notice) {
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      id = ++last_;
      entries_.push_back({id, watch, seen, std::move(notice)});
      changed_ = true;
    }
    idle_.notify_one();
    watch->poke();
    return id;
  }
  // Once it returns, the notice is not called.
  void drop(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) { return entry.id == id; });
  }
  void stop() {
    std::shared_ptr<PushSeqWatch> watching;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      watching = watching_;
    }
    idle_.notify_one();
    if (watching) watching->poke();
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<PushSeqWatch> watch;
    std::int64_t seen;
    std::function<void()> notice;
  };

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      idle_.wait(lock, [&] { return stopping_.load() || !entries_.empty(); });
      if (stopping_) return;
      watching_ = entries_.front().watch;
      std::int64_t lowest = entries_.front().seen;
      for (const Entry& entry : entries_) {
        if (entry.watch == watching_) lowest = std::min(lowest, entry.seen);
      }
      changed_ = false;
      const std::shared_ptr<PushSeqWatch> watch = watching_;
      lock.unlock();
      const auto woken = watch->wait(lowest, std::chrono::steady_clock::now() + std::chrono::seconds(1),
                                     [&] { return changed_.load() || stopping_.load(); });
      lock.lock();
      std::erase_if(entries_, [&](Entry& entry) {
        if (entry.watch != watch || (!woken.closed && woken.seq <= entry.seen)) return false;
        entry.notice();
        return true;
      });
    }
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<Entry> entries_;
  std::shared_ptr<PushSeqWatch> watching_;
  std::uint64_t last_ = 0;
  std::atomic<bool> changed_ = false;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

// Waits, holding no thread, until the parked poll's watch has passed what it
// saw or closed, or its time is up.
awaitable<void> wait_for_push(PushNotices& notices, const HubParkedPoll& parked) {
  struct Wake {
    asio::steady_timer timer;
    bool woken = false;
  };
  const auto executor = co_await asio::this_coro::executor;
  const auto wake = std::make_shared<Wake>(asio::steady_timer(executor, parked.deadline));
  // Handed over to this connection's strand, where the wait runs.
  const std::uint64_t notice = notices.add(parked.watch, parked.seen, [executor, weak = std::weak_ptr(wake)] {
    asio::post(executor, [weak] {
      if (const auto woken = weak.lock()) {
        woken->woken = true;
        woken->timer.cancel();
      }
    });
  });
  struct Drop {
    PushNotices& notices;
    std::uint64_t notice;
    ~Drop() { notices.drop(notice); }
  } drop{notices, notice};
  if (!wake->woken) co_await wake->timer.async_wait(kTuple);
}

// The event stream's queue of 16 messages between the stream's thread and
// the connection.
class EventQueue {
 public:
  enum class Next { message, done, wait, gone };

  explicit EventQueue(std::function<void()> waker) : waker_(std::move(waker)) {}

  bool push(std::string message) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return closed_ || items_.size() < kStreamQueue; });
    if (closed_) return false;
    items_.push_back(std::move(message));
    wake(lock);
    return true;
  }
  void finish() {
    std::unique_lock lock(mutex_);
    finished_ = true;
    wake(lock);
  }
  void close() {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      space_.notify_all();
      hook = std::exchange(close_hook_, nullptr);
    }
    if (hook) hook();
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  void on_close(std::function<void()> hook) {
    {
      std::lock_guard lock(mutex_);
      if (!closed_) {
        close_hook_ = std::move(hook);
        return;
      }
    }
    hook();
  }
  Next next(std::string& out) {
    std::lock_guard lock(mutex_);
    if (closed_) return Next::gone;
    if (!items_.empty()) {
      out = std::move(items_.front());
      items_.pop_front();
      space_.notify_one();
      return Next::message;
    }
    if (finished_) return Next::done;
    waiting_ = true;
    return Next::wait;
  }

 private:
  // Under the lock, so that once close() returns nothing posts to the
  // connection's executor any more.
  void wake(std::unique_lock<std::mutex>& /*locked*/) {
    if (!waiting_ || closed_) return;
    waiting_ = false;
    waker_();
  }

  mutable std::mutex mutex_;
  std::condition_variable space_;
  std::function<void()> close_hook_;
  std::deque<std::string> items_;
  bool closed_ = false;
  bool finished_ = false;
  bool waiting_ = false;
  const std::function<void()> waker_;
};

class QueueSender final : public HubEventSender {
 public:
  explicit QueueSender(std::shared_ptr<EventQueue> queue) : queue_(std::move(queue)) {}
  bool send(std::string message) override { return queue_->push(std::move(message)); }
  bool gone() const override { return queue_->closed(); }
  void on_close(std::function<void()> hook) override { queue_->on_close(std::move(hook)); }

 private:
  std::shared_ptr<EventQueue> queue_;
};

// Sends what the stream queues; ends with the first write that fails, one
// that the client left unread for the idle limit included, and then ends the
// watch on the client too.
awaitable<beast::error_code> pump_events(TlsStream& stream, EventQueue& queue, asio::steady_timer& wake,
                                         std::chrono::milliseconds idle) {
  for (;;) {
    std::string message;
    switch (queue.next(message)) {
      case EventQueue::Next::gone: co_return beast::error_code{};
      case EventQueue::Next::message: {
        if (auto error = co_await write_paced(stream, http::make_chunk(asio::buffer(message)), idle)) {
          beast::get_lowest_layer(stream).cancel();
          co_return error;
        }
        break;
      }
      case EventQueue::Next::done: {
        const auto error = co_await write_paced(stream, http::make_chunk_last(), idle);
        beast::get_lowest_layer(stream).cancel();
        co_return error;
      }
      case EventQueue::Next::wait: {
        wake.expires_at(asio::steady_timer::time_point::max());
        co_await wake.async_wait(kTuple);
        break;
      }
    }
  }
}

// A read kept pending while the stream runs: it ends when the client leaves.
awaitable<void> watch_client(TlsStream& stream, EventQueue& queue, asio::steady_timer& wake) {
  char byte = 0;
  // With a write pending this leaves the write's limit alone; the read waits
  // without one, a client on a stream sends nothing.
  beast::get_lowest_layer(stream).expires_never();
  co_await stream.async_read_some(asio::buffer(&byte, 1), kTuple);
  queue.close();
  wake.cancel();
}

// Closes the queue however the stream ends, the connection's frame destroyed included.
struct QueueCloser {
  std::shared_ptr<EventQueue> queue;
  ~QueueCloser() { queue->close(); }
};

void log_connection_ended(const beast::error_code& error, const std::string& peer) {
  log_event(LogLevel::debug, fmt::format("hub connection ended: {}", error.message()), {{"peer", peer}});
}

awaitable<void> stream_events(TlsStream& stream, const HubRouted& routed, const std::shared_ptr<Listener>& listener,
                              const std::string& peer) {
  using namespace asio::experimental::awaitable_operators;
  const std::chrono::milliseconds idle = listener->limits.idle;
  http::response<http::empty_body> head{http::status::ok, 11};
  for (const auto& [name, value] : routed.response.headers) head.insert(name, value);
  head.chunked(true);
  http::response_serializer<http::empty_body> serializer(head);
  serializer.split(true);
  if (auto error = co_await write_message_paced(stream, serializer, idle, true)) {
    co_return log_connection_ended(error, peer);
  }
  const auto executor = co_await asio::this_coro::executor;
  auto wake = std::make_shared<asio::steady_timer>(executor);
  auto queue = std::make_shared<EventQueue>([executor, weak = std::weak_ptr(wake)] {
    asio::post(executor, [weak] {
      if (auto timer = weak.lock()) timer->cancel();
    });
  });
  const QueueCloser closer{queue};
  {
    std::lock_guard lock(listener->streams->mutex);
    std::erase_if(listener->streams->queues, [](const auto& weak) { return weak.expired(); });
    listener->streams->queues.push_back(queue);
  }
  std::thread([services = listener->services, subscription = routed.stream, queue] {
    QueueSender sender(queue);
    services->run_push_stream(subscription, sender);
    queue->finish();
  }).detach();
  // Each of the two ends the other.
  const beast::error_code ended =
      co_await (pump_events(stream, *queue, *wake, idle) && watch_client(stream, *queue, *wake));
  if (ended == beast::error::timeout) log_connection_ended(ended, peer);
}

HubRequest read_request_head(const http::request<http::string_body>& message) {
  HubRequest request{.method = std::string(message.method_string()),
                     .target = std::string(message.target()),
                     .headers = {},
                     .body = std::string()};
  for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
  return request;
}

bool clean_end(const beast::error_code& error) {
  return error == http::error::end_of_stream || error == asio::ssl::error::stream_truncated;
}

struct OpenSlot {
  std::shared_ptr<Listener> listener;
  ~OpenSlot() { --listener->open; }
};

// Keep-alive probes, and a bound on data left unacknowledged, end the
// connection of a peer that vanished (a phone gone from the Wi-Fi) within
// about a minute. A socket that refuses an option is served all the same.
void watch_for_vanished_peer(tcp::socket& socket) {
  const int fd = socket.native_handle();
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof kKeepAliveIntervalSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedMillis, sizeof kUnacknowledgedMillis);
}

// Reads the rest of the body, each read within the idle limit and the whole
// within the body limit.
awaitable<beast::error_code> read_body(TlsStream& stream, beast::flat_buffer& buffer,
                                       http::request_parser<http::string_body>& parser,
                                       const HubListenerLimits& limits) {
  auto& lowest = beast::get_lowest_layer(stream);
  const auto deadline = std::chrono::steady_clock::now() + limits.body;
  while (!parser.is_done()) {
    lowest.expires_at(std::min(std::chrono::steady_clock::now() + limits.idle, deadline));
    auto [error, read] = co_await http::async_read_some(stream, buffer, parser, kTuple);
    if (error) co_return error;
  }
  co_return beast::error_code{};
}

template <class Route>
HubRouted guarded(Route&& route) {
  try {
    return route();
  } catch (const std::exception& error) {
    return HubRouted{hub_error_response(hub_internal_error(fmt::format("hub request failed: {}", error.what())))};
  }
}

// A call for the back office takes a place of its own pool, or is refused at
// once when every place is taken: it never waits behind calls that hang.
awaitable<HubRouted> forward_call(Listener& listener, std::shared_ptr<HubForwardedCall> call,
                                  const asio::ip::address& peer) {
  if (listener.forwarding.fetch_add(1) >= listener.limits.back_office_calls) {
    --listener.forwarding;
    co_return refuse_forwarded_call();
  }
  struct Place {
    std::atomic<std::size_t>& forwarding;
    ~Place() { --forwarding; }
  } place{listener.forwarding};
  co_return co_await on_pool<HubRouted>(listener.back_office->get(), [&] {
    const ScopedTransferStop stop(listener.cut);
    return guarded([&] { return answer_forwarded_call(*call, peer); });
  });
}

awaitable<void> serve_hub_connection(tcp::socket socket, tcp::endpoint peer, std::shared_ptr<Listener> listener) {
  const OpenSlot slot{listener};
  const std::string peer_text = endpoint_text(peer);
  const HubListenerLimits& limits = listener->limits;
  watch_for_vanished_peer(socket);
  TlsStream stream(beast::tcp_stream(std::move(socket)), *listener->tls);
  auto& lowest = beast::get_lowest_layer(stream);
  lowest.expires_after(limits.handshake);
  auto [handshake_error] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple);
  if (handshake_error) {
    if (handshake_error != beast::error::timeout) {
      log_event(LogLevel::debug, fmt::format("tls handshake failed: {}", handshake_error.message()),
                {{"peer", peer_text}});
    }
    co_return;
  }
  const auto ended = [&](const beast::error_code& error) { log_connection_ended(error, peer_text); };
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    lowest.expires_after(limits.header_read);
    auto [head_error, head_size] = co_await http::async_read_header(stream, buffer, parser, kTuple);
    if (head_error) {
      if (!clean_end(head_error) || buffer.size() > 0) ended(head_error);
      co_return;
    }
    lowest.expires_never();
    HubRequest request = read_request_head(parser.get());
    bool close_after = !parser.get().keep_alive();
    const auto length = parser.content_length();
    if (length && *length > kHubBodyLimit) {
      request.body.reset();
      close_after = true;
    } else if (!parser.is_done()) {
      parser.body_limit(kHubBodyLimit);
      if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        http::response<http::empty_body> go_on{http::status::continue_, 11};
        http::response_serializer<http::empty_body> go_on_writer(go_on);
        if (auto error = co_await write_message_paced(stream, go_on_writer, limits.idle)) co_return ended(error);
      }
      const beast::error_code body_error = co_await read_body(stream, buffer, parser, limits);
      if (body_error == http::error::body_limit) {
        request.body.reset();
        close_after = true;
      } else if (body_error) {
        co_return ended(body_error);
      } else {
        request.body = std::move(parser.get().body());
      }
    }
    const tcp::endpoint peer_endpoint = peer;
    HubRouted routed = co_await on_pool<HubRouted>(*listener->pool, [&] {
      return guarded([&] {
        return route_hub_request(request, peer_endpoint.address(), listener->state, listener->config,
                                 *listener->services);
      });
    });
    while (routed.parked) {
      const std::shared_ptr<HubParkedPoll> parked = std::move(routed.parked);
      co_await wait_for_push(*listener->notices, *parked);
      routed = co_await on_pool<HubRouted>(*listener->pool, [&] {
        return guarded(
            [&] { return resume_hub_poll(*parked, peer_endpoint.address(), listener->state, listener->config); });
      });
    }
    if (routed.forwarded) routed = co_await forward_call(*listener, std::move(routed.forwarded), peer.address());
    if (routed.stream) {
      co_await stream_events(stream, routed, listener, peer_text);
      co_return;
    }
    http::response<http::string_body> reply{static_cast<http::status>(routed.response.status), 11};
    for (const auto& [name, value] : routed.response.headers) reply.insert(name, value);
    const bool sized = routed.response.header("content-length") != nullptr;
    reply.body() = std::move(routed.response.body);
    if (!sized) reply.prepare_payload();
    reply.keep_alive(!close_after);
    http::response_serializer<http::string_body> writer(reply);
    if (auto error = co_await write_message_paced(stream, writer, limits.idle)) co_return ended(error);
    if (close_after) {
      beast::error_code ignored;
      lowest.socket().shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
  }
}

awaitable<void> run_hub_accept_loop(tcp::acceptor acceptor, std::shared_ptr<Listener> listener) {
  asio::steady_timer pause(acceptor.get_executor());
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(asio::make_strand(acceptor.get_executor()), kTuple);
    if (error) {
      if (error == asio::error::operation_aborted) co_return;
      log_warn(fmt::format("hub accept failed: {}", error.message()));
      pause.expires_after(kAcceptPause);
      co_await pause.async_wait(kTuple);
      continue;
    }
    beast::error_code peer_error;
    const tcp::endpoint peer = socket.remote_endpoint(peer_error);
    if (peer_error) continue;
    if (!is_lan_address(peer.address())) {
      log_warn("refused a connection from outside the LAN", {{"peer", endpoint_text(peer)}});
      continue;
    }
    if (listener->open.load() >= listener->limits.connections) {
      log_warn("hub connection limit reached");
      continue;
    }
    ++listener->open;
    const auto executor = socket.get_executor();
    asio::co_spawn(executor, serve_hub_connection(std::move(socket), peer, listener), asio::detached);
  }
}

}  // namespace

bool is_lan_address(const boost::asio::ip::address& address) { return is_local_address(address); }

struct HubListenerHandle::Runtime {
  explicit Runtime(std::size_t back_office_calls) : back_office(std::max<std::size_t>(back_office_calls, 1)) {}

  asio::io_context io{2};
  StreamRegistry streams;
  asio::thread_pool pool{BlockingPool::default_size()};
  PoolStartedWhenNeeded back_office;
  std::stop_source cut;
  std::vector<std::thread> threads;
  std::shared_ptr<PushNotices> notices = std::make_shared<PushNotices>();

  void stop() {
    cut.request_stop();
    notices->stop();
    io.stop();
    for (auto& thread : threads) {
      if (thread.joinable()) thread.join();
    }
    std::lock_guard lock(streams.mutex);
    for (const auto& weak : streams.queues) {
      if (auto queue = weak.lock()) queue->close();
    }
  }
  // The threads stop first; the pools' work ends (the back office's
  // transfers cut); then the context goes, and with it the listener and
  // every connection still open.
  ~Runtime() {
    stop();
    pool.join();
    back_office.join();
  }
};

HubListenerHandle::HubListenerHandle(std::unique_ptr<Runtime> runtime, std::uint16_t port)
    : runtime_(std::move(runtime)), port_(port) {}
HubListenerHandle::HubListenerHandle(HubListenerHandle&&) noexcept = default;
HubListenerHandle& HubListenerHandle::operator=(HubListenerHandle&& other) noexcept {
  if (this != &other) {
    abort();
    runtime_ = std::move(other.runtime_);
    port_ = other.port_;
  }
  return *this;
}
HubListenerHandle::~HubListenerHandle() { abort(); }

void HubListenerHandle::abort() { runtime_.reset(); }

Result<HubListenerHandle> bind_hub_listener(std::weak_ptr<PosApp> state, HubTlsConfig tls,
                                            const boost::asio::ip::address& address, std::uint16_t port,
                                            std::shared_ptr<HubRouteServices> services, HubListenerLimits limits) {
  auto runtime = std::make_unique<HubListenerHandle::Runtime>(limits.back_office_calls);
  tcp::acceptor acceptor(runtime->io);
  const tcp::endpoint endpoint(address, port);
  beast::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    if (error == asio::error::address_in_use) {
      return std::unexpected(
          CoreError::validation(fmt::format("Port {} is already in use on this PC; choose another port", port)));
    }
    return std::unexpected(CoreError::validation(fmt::format("Could not open port {}: {}", port, error.message())));
  }
  const std::uint16_t bound = acceptor.local_endpoint(error).port();
  auto listener = std::make_shared<Listener>();
  listener->tls = std::move(tls);
  listener->state = state;
  listener->config = hub_server_config(state.lock());
  listener->services = std::move(services);
  listener->pool = &runtime->pool;
  listener->back_office = &runtime->back_office;
  listener->cut = runtime->cut.get_token();
  listener->notices = runtime->notices;
  listener->streams = &runtime->streams;
  listener->limits = limits;
  asio::co_spawn(runtime->io, run_hub_accept_loop(std::move(acceptor), std::move(listener)), asio::detached);
  for (int i = 0; i < 2; ++i) runtime->threads.emplace_back([io = &runtime->io] { io->run(); });
  return HubListenerHandle(std::move(runtime), bound);
}

}  // namespace pos

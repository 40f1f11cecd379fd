/*
 * Runs one HTTP connection as a chain of asynchronous steps: ReadHeader, OnHeader, OnBody if a
 * body is still to come, then Dispatch and Send, which returns to ReadHeader on a kept-alive
 * connection or else drains and closes. A GET of api/events leaves that loop through StartEvents,
 * after which Deliver, WriteEvents and Beat share queue_, writing_ and streaming_. Pending
 * handlers hold a shared pointer to the session, so it lives until the last of them is gone.
 * Replies made on an operation's thread are posted back to the server's thread before they touch
 * the stream.
 */
#include "serve/http_session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <deque>
#include <memory>
#include <optional>

namespace dorvel_cli {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// How often a stream of events gets a comment line, so that a page gone
// away is found out.
constexpr std::chrono::seconds kHeartbeat{15};
// What is read and dropped, at most, after a reply that closes the
// connection, so that the reply is not lost to a reset.
constexpr size_t kMaxDrainBytes = 1024 * 1024;

Reply Refusal(unsigned status, const std::string &text) {
    Reply reply;
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = "dorvel serve: " + text + "\n";
    // A refusal can go out with the request's body still unread, and those bytes would be taken
    // for the next request if the connection were kept.
    reply.close = true;
    return reply;
}

class HttpSession : public std::enable_shared_from_this<HttpSession>, public EventSink {
public:
    HttpSession(tcp::socket socket, ServerContext &server)
        : stream_(std::move(socket)), server_(server), heartbeat_(server.io) {
        ++server_.connections;
    }
    ~HttpSession() override { --server_.connections; }

    void ReadHeader() {
        // A Beast parser takes one message only, so each request gets a new one; buffer_ stays, as
        // it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(kMaxHeaderBytes);
        parser_->body_limit(kMaxBodyBytes);
        // One deadline covers both the wait for a request and the arrival of its whole header.
        stream_.expires_after(server_.idle);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
    }

    void Deliver(const std::shared_ptr<const std::string> &text) override {
        // The hub knows this sink before the stream's header is written, and may still reach it
        // after Close; events at either time are dropped.
        if (!streaming_) {
            return;
        }
        // The limit is inclusive: with 1,048,000 bytes queued, an event of 576 bytes still fits,
        // while one of 600 bytes closes the stream.
        if (queuedBytes_ + text->size() > EventHub::kMaxQueuedBytes) {
            Close();  // this page takes its events no longer
            return;
        }
        queue_.push_back(text);
        queuedBytes_ += text->size();
        if (!writing_) {
            WriteEvents();
        }
    }

private:
    void OnHeader(beast::error_code ec) {
        // A Content-Length above the limit already fails the header read; a chunked body that
        // grows past it is met in OnBody.
        if (ec == http::error::body_limit) {
            Send(Refusal(413, "a body of at most 64 KiB"));
            return;
        }
        if (ec == http::error::header_limit) {
            Send(Refusal(431, "a header of at most 8 KiB"));
            return;
        }
        // The client left or stayed silent too long, so there is nobody to answer. end_of_stream
        // is the ordinary end of a kept-alive connection between two requests.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
            Close();
            return;
        }
        if (ec) {
            Send(Refusal(400, "no HTTP request"));
            return;
        }
        // The checks from here on need the header alone, so a refused request never has its body
        // read to the end or reaches the router.
        const auto &request = parser_->get();
        const Access &access = server_.access;
        if (!access.HostAllowed(std::string(request[http::field::host]))) {
            Send(Refusal(421, "this server answers only for its own address (Host), as the address it printed"));
            return;
        }
        const std::string target(request.target());
        const std::vector<std::string> parts = PathParts(target);
        const std::string queryToken = QueryValue(target, "token");
        if (request.method() == http::verb::get && parts.empty() && !queryToken.empty()) {
            // The address serve printed: the token goes into the cookie,
            // and out of the address bar.
            if (!access.IsToken(queryToken)) {
                Send(Refusal(401, "wrong token: open the address that dorvel serve printed"));
                return;
            }
            Reply reply;
            reply.status = 303;
            reply.contentType = "text/plain; charset=utf-8";
            reply.headers.emplace_back("Location", "/");
            reply.headers.emplace_back("Set-Cookie", access.SetCookie());
            Send(reply);
            return;
        }
        if (!access.Authorized(std::string(request[http::field::cookie]),
                               std::string(request[http::field::authorization]))) {
            Send(Refusal(401, "no token: open the address that dorvel serve printed, or send Authorization: "
                              "Bearer TOKEN"));
            return;
        }
        if (request.method() == http::verb::post &&
            !access.OriginAllowed(std::string(request[http::field::origin]),
                                  std::string(request["Sec-Fetch-Site"]))) {
            Send(Refusal(403, "a POST from another site's page is refused"));
            return;
        }
        // A request without a body is complete once its header is parsed. Otherwise the body gets
        // a fresh deadline of its own, within which all of it must arrive.
        if (parser_->is_done()) {
            Dispatch();
            return;
        }
        stream_.expires_after(server_.idle);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code failure, size_t) { self->OnBody(failure); });
    }

    void OnBody(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            Send(Refusal(413, "a body of at most 64 KiB"));
        } else if (ec) {
            Close();
        } else {
            Dispatch();
        }
    }

    void Dispatch() {
        const auto &request = parser_->get();
        Incoming incoming;
        incoming.method = std::string(request.method_string());
        incoming.target = std::string(request.target());
        incoming.parts = PathParts(incoming.target);
        incoming.body = request.body();
        // The event stream is answered here and not by the router, because it takes over the
        // connection instead of giving one Reply.
        if (incoming.parts == std::vector<std::string>{"api", "events"}) {
            if (request.method() != http::verb::get) {
                Reply reply = ErrorReply(405, nullptr, "this address takes GET only");
                reply.headers.emplace_back("Allow", "GET");
                Send(reply);
            } else {
                StartEvents();
            }
            return;
        }
        stream_.expires_never();  // an operation takes as long as the printer's bounds allow
        auto self = shared_from_this();
        server_.router.Handle(incoming, [self](Reply reply) {
            // The router may respond from an operation's thread, while stream_ and parser_ belong
            // to the server's, so Send is always posted. The captured self keeps the session alive
            // however long the operation runs.
            asio::post(self->server_.io, [self, reply = std::move(reply)]() mutable { self->Send(std::move(reply)); });
        });
    }

    // Puts reply on the wire, with the headers every reply has.
    void Send(Reply reply) {
        // A request whose header could not be parsed has no version or keep-alive wish to follow:
        // the reply is then HTTP/1.1 (11) and closes the connection.
        const unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
        const bool keepAlive = !reply.close && parser_ && parser_->is_header_done() && parser_->get().keep_alive();
        // async_write only refers to the response, so the completion handler shares ownership of
        // it until the write ends.
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(reply.status), version);
        response->set(http::field::server, "dorvel");
        response->set(http::field::content_type, reply.contentType);
        response->set(http::field::cache_control, "no-store");
        response->set("X-Content-Type-Options", "nosniff");
        response->set("X-Frame-Options", "DENY");
        response->set("Referrer-Policy", "no-referrer");
        response->set("Content-Security-Policy",
                      "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; form-action 'self'");
        for (const auto &[name, value] : reply.headers) {
            // set replaces a field of the same name, so a reply's own header wins over the common
            // one above.
            response->set(name, value);
        }
        response->body() = std::move(reply.body);
        response->keep_alive(keepAlive);
        // Derives Content-Length from the body, so it must come after the body is in place.
        response->prepare_payload();
        // Also ends the unlimited wait that Dispatch set for the operation.
        stream_.expires_after(server_.idle);
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response, keepAlive](beast::error_code ec, size_t) {
                              if (ec) {
                                  self->Close();
                              } else if (keepAlive) {
                                  self->ReadHeader();
                              } else {
                                  self->CloseAfterReply();
                              }
                          });
    }

    // Stops sending, then reads and drops what the client still sends
    // (bounded in time and bytes), so that the reply is not lost to a reset
    // of a connection with unread data.
    void CloseAfterReply() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once for the whole drain and not renewed by Drain: an idle bound of 30 s gives 2 s
        // here, one of 500 ms gives 500 ms.
        stream_.expires_after(std::min<std::chrono::milliseconds>(server_.idle, std::chrono::seconds(2)));
        Drain();
    }
    void Drain() {
        drain_.resize(16 * 1024);
        stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->drained_ += n;
            // If each read fills its 16 KiB, 64 reads reach exactly 1 MiB and the 65th passes the
            // limit and closes.
            if (ec || self->drained_ > kMaxDrainBytes) {
                self->Close();
            } else {
                self->Drain();
            }
        });
    }

    void StartEvents() {
        // Joining comes first, so that a full hub can still be answered with an ordinary 503
        // before any stream header is sent.
        if (!server_.events.Add(shared_from_this())) {
            Send(Refusal(503, "too many pages follow the events; close one"));
            return;
        }
        events_.emplace(http::status::ok, parser_->get().version());
        events_->set(http::field::server, "dorvel");
        events_->set(http::field::content_type, "text/event-stream");
        events_->set(http::field::cache_control, "no-store");
        events_->set("X-Content-Type-Options", "nosniff");
        // The stream has no Content-Length and no chunks; the client sees its end only by the
        // connection closing.
        events_->keep_alive(false);
        // The serializer refers to events_, and the write refers to the serializer, so both are
        // members that outlast this call.
        serializer_.emplace(*events_);
        stream_.expires_after(server_.idle);
        http::async_write_header(stream_, *serializer_, [self = shared_from_this()](beast::error_code ec, size_t) {
            // Quiet spells between events must not time out; WriteEvents sets a deadline for each
            // write instead.
            self->stream_.expires_never();
            if (ec) {
                self->Close();
                return;
            }
            // Must be set before the first Deliver, which would otherwise drop the greeting.
            self->streaming_ = true;
            self->Deliver(std::make_shared<const std::string>(": events of dorvel serve\n\n"));
            self->Beat();
        });
    }

    void Beat() {
        heartbeat_.expires_after(kHeartbeat);
        // Between writes this handler's shared pointer is what keeps the session alive, as the hub
        // holds only a weak one. Nothing is read while streaming, so a page that has gone shows
        // itself only when a write fails or times out.
        heartbeat_.async_wait([self = shared_from_this()](beast::error_code ec) {
            // cancel cannot recall a wait that has already expired, so streaming_ is checked as
            // well as the error.
            if (!ec && self->streaming_) {
                self->Deliver(std::make_shared<const std::string>(": still here\n\n"));
                self->Beat();
            }
        });
    }

    // Writes every event queued in one gather write; those that come
    // meanwhile go in the next.
    void WriteEvents() {
        writing_ = true;
        // The batch owns the texts while they are written, because the buffers only point into
        // them. Clearing queue_ then lets Deliver collect the next batch meanwhile.
        auto batch = std::make_shared<std::vector<std::shared_ptr<const std::string>>>(queue_.begin(), queue_.end());
        queue_.clear();
        queuedBytes_ = 0;
        std::vector<asio::const_buffer> buffers;
        for (const std::shared_ptr<const std::string> &text : *batch) {
            buffers.push_back(asio::buffer(*text));
        }
        stream_.expires_after(server_.idle);
        asio::async_write(stream_, buffers, [self = shared_from_this(), batch](beast::error_code ec, size_t) {
            self->writing_ = false;
            self->stream_.expires_never();
            // Close may have run during the write, for instance when the queue overflowed; no
            // further batch may start then.
            if (ec || !self->streaming_) {
                self->Close();
            } else if (!self->queue_.empty()) {
                self->WriteEvents();
            }
        });
    }

    void Close() {
        // Cleared first, so that deliveries still on their way are ignored. Cancelling the timer
        // and closing the stream make the pending handlers finish and let go of the session.
        streaming_ = false;
        queue_.clear();
        queuedBytes_ = 0;
        heartbeat_.cancel();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    ServerContext &server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::vector<char> drain_;
    size_t drained_ = 0;
    // A stream of events:
    std::optional<http::response<http::empty_body>> events_;
    std::optional<http::response_serializer<http::empty_body>> serializer_;
    bool streaming_ = false;
    bool writing_ = false;
    std::deque<std::shared_ptr<const std::string>> queue_;  // not yet being written
    size_t queuedBytes_ = 0;
    asio::steady_timer heartbeat_;
};

}  // namespace

void StartSession(tcp::socket socket, ServerContext &server) {
    // The session's constructor and destructor keep this count, so a connection still waiting for
    // its operation takes a place too.
    if (server.connections >= kMaxConnections) {
        beast::error_code ignored;
        socket.close(ignored);
        return;
    }
    // shared_from_this needs an owning shared pointer to exist already, so reading starts here and
    // not in the constructor.
    std::make_shared<HttpSession>(std::move(socket), server)->ReadHeader();
}

}  // namespace dorvel_cli

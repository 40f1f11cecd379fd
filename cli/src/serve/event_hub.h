// GET /api/events: server-sent events to every page that listens.
//
//   event: state     data: a printer's entry of GET /api/printers, as it changes
//   event: progress  data: {"printer": LABEL, "command": "get", "percent": 40}
//   event: result    data: {"printer": LABEL, "document": <the --json document>}
//
// Published from any thread; sent from the server's thread. Each listener
// holds at most kMaxQueuedBytes of events not yet taken: one that falls
// behind so far is closed, so that no page can make the server hold more.
#ifndef DORVEL_CLI_SERVE_EVENT_HUB_H
#define DORVEL_CLI_SERVE_EVENT_HUB_H

#include <boost/asio/io_context.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "json_document.h"

namespace dorvel_cli {

// Where the events of one page go (an open GET /api/events).
class EventSink {
public:
    virtual ~EventSink() = default;
    // On the server's thread; the sink queues or closes itself.
    virtual void Deliver(const std::shared_ptr<const std::string> &text) = 0;
};

class EventHub {
public:
    static constexpr size_t kMaxQueuedBytes = 1024 * 1024;
    static constexpr size_t kMaxListeners = 32;

    explicit EventHub(boost::asio::io_context &io) : io_(io) {}

    // On the server's thread; false when kMaxListeners already listen.
    bool Add(const std::shared_ptr<EventSink> &sink);
    // From any thread.
    void Publish(const std::string &event, const Json &data);

private:
    boost::asio::io_context &io_;
    std::vector<std::weak_ptr<EventSink>> sinks_;  // the server's thread alone
};

// The text of one event: "event: NAME\ndata: JSON\n\n".
std::string EventText(const std::string &event, const Json &data);

}  // namespace dorvel_cli

#endif

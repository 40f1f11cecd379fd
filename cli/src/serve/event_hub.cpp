/*
 * Frames events as server-sent text and passes each one to the sinks still alive. Add drops
 * expired sinks before it counts the rest against kMaxListeners. Publish formats once on the
 * caller's thread and posts the delivery to io_, so sinks_ needs no lock.
 */
#include "serve/event_hub.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace dorvel_cli {

std::string EventText(const std::string &event, const Json &data) {
    // The dump without indent keeps the JSON on one line, since a raw line break would end the
    // data field early; invalid UTF-8 is replaced instead of throwing.
    return "event: " + event + "\ndata: " + data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

bool EventHub::Add(const std::shared_ptr<EventSink> &sink) {
    sinks_.erase(std::remove_if(sinks_.begin(), sinks_.end(),
                                [](const std::weak_ptr<EventSink> &weak) { return weak.expired(); }),
                 sinks_.end());
    if (sinks_.size() >= kMaxListeners) {
        return false;
    }
    sinks_.push_back(sink);
    return true;
}

void EventHub::Publish(const std::string &event, const Json &data) {
    auto text = std::make_shared<const std::string>(EventText(event, data));
    boost::asio::post(io_, [this, text] {
        for (const std::weak_ptr<EventSink> &weak : sinks_) {
            if (const std::shared_ptr<EventSink> sink = weak.lock()) {
                sink->Deliver(text);
            }
        }
    });
}

}  // namespace dorvel_cli

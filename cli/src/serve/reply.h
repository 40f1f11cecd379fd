// What the server answers to one request, before it is put on the wire.
#ifndef DORVEL_CLI_SERVE_REPLY_H
#define DORVEL_CLI_SERVE_REPLY_H

#include <string>
#include <utility>
#include <vector>

#include "json_document.h"

namespace dorvel_cli {

struct Reply {
    unsigned status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // besides those every reply has
    bool close = false;  // close the connection once sent
};

// A JSON reply of document, on one line.
inline Reply JsonReply(unsigned status, const Json &document) {
    Reply reply;
    reply.status = status;
    reply.body = document.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    return reply;
}

}  // namespace dorvel_cli

#endif

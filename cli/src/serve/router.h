// Which handler answers a request that passed the access checks:
//
//   GET  /, /app.js, /style.css            the page (embedded files)
//   GET  /api/printers                     every printer: name, port, state
//   POST /api/printers/NAME/get|set|ring|apply[?dry_run=1]
//   GET  /api/printers/NAME/profile        a get of every slot, as a download
//
// (GET /api/events is the session's own: it keeps the connection.) An
// operation's reply is its --json document, 200 whether the printer did
// what was asked or not ("ok" says); 400 for a body that is refused, 404
// for no such printer or path, 405 for another method, 409 when the
// printer runs another operation; nothing is sent to a printer then.
#ifndef DORVEL_CLI_SERVE_ROUTER_H
#define DORVEL_CLI_SERVE_ROUTER_H

#include <functional>
#include <string>
#include <vector>

#include "serve/printer_operations.h"
#include "serve/reply.h"

namespace dorvel_cli {

struct Incoming {
    std::string method;               // "GET", "POST", ...
    std::string target;               // as sent, with its query
    std::vector<std::string> parts;   // the path's parts, decoded
    std::string body;
};

class Router {
public:
    // Called once, from the server's thread or an operation's.
    using Respond = std::function<void(Reply)>;

    explicit Router(PrinterOperations &printers) : printers_(printers) {}

    void Handle(const Incoming &request, Respond respond);

private:
    void Operate(const Incoming &request, size_t printer, const std::string &operation, Respond respond);
    PrinterOperations &printers_;
};

// The 4xx reply of an API request: the error document of command (or of
// none), exit status 2, nothing sent.
Reply ErrorReply(unsigned status, const char *command, const std::string &error);

}  // namespace dorvel_cli

#endif

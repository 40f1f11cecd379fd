/*
 * Maps a parsed request to a page file, the printer list or an operation on one printer. Handle
 * settles the address step by step and answers what it can at once; Operate checks the operation,
 * method and body, then hands the request to PrinterOperations. Each path leads to one call of
 * respond, either here on the caller's thread or later on the operation's thread.
 */
#include "serve/router.h"

#include "json_output.h"
#include "serve/access.h"
#include "serve/api_requests.h"
#include "serve/page_files.h"

namespace dorvel_cli {
namespace {

// A file name for the download: the label's letters, digits, "-", "_" and
// "." kept, every other character "_".
std::string DownloadName(const std::string &label) {
    std::string name;
    for (const char c : label) {
        // "Lab 2/left" becomes "Lab_2_left.json". Each byte is judged alone, so a letter of two
        // UTF-8 bytes becomes two underscores; quotes and line breaks cannot reach the header this
        // name is put into.
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        name += kept ? c : '_';
    }
    return name + ".json";
}

Reply MethodNotAllowed(const char *allowed) {
    Reply reply = ErrorReply(405, nullptr, std::string("this address takes ") + allowed + " only");
    reply.headers.emplace_back("Allow", allowed);
    return reply;
}

}  // namespace

Reply ErrorReply(unsigned status, const char *command, const std::string &error) {
    return JsonReply(status, ErrorDocument(command, kExitUsage, error));
}

void Router::Handle(const Incoming &request, Respond respond) {
    const std::vector<std::string> &parts = request.parts;
    if (parts.empty() || parts[0] != "api") {
        // Page files have flat names: no parts means index.html, one part is looked up as it
        // stands.
        const PageFile *file = FindPageFile(parts.empty() ? "index.html" : parts.size() == 1 ? parts[0] : "");
        if (file == nullptr) {
            Reply reply;
            reply.status = 404;
            reply.contentType = "text/plain; charset=utf-8";
            reply.body = "dorvel serve: no such page\n";
            respond(reply);
        } else if (request.method != "GET") {
            respond(MethodNotAllowed("GET"));
        } else {
            Reply reply;
            reply.contentType = file->contentType;
            reply.body.assign(reinterpret_cast<const char *>(file->data), file->size);
            respond(reply);
        }
        return;
    }
    // Valid addresses have two parts (api/printers) or four (api/printers/NAME/get). Three parts
    // pass here, so that an unknown printer is reported before the missing operation.
    if (parts.size() < 2 || parts[1] != "printers" || parts.size() > 4) {
        respond(ErrorReply(404, nullptr, "no such address: see GET /api/printers"));
        return;
    }
    if (parts.size() == 2) {
        respond(request.method == "GET" ? JsonReply(200, printers_.List()) : MethodNotAllowed("GET"));
        return;
    }
    const int printer = printers_.Find(parts[2]);
    if (printer < 0) {
        respond(ErrorReply(404, nullptr, "no printer '" + parts[2] + "' here: GET /api/printers lists them"));
        return;
    }
    if (parts.size() != 4) {
        respond(ErrorReply(404, nullptr, "no such address: POST /api/printers/NAME/get, set, ring or apply"));
        return;
    }
    Operate(request, static_cast<size_t>(printer), parts[3], std::move(respond));
}

void Router::Operate(const Incoming &request, size_t printer, const std::string &operation, Respond respond) {
    Request run;
    bool download = false;
    // The one operation that takes GET, so that a browser can fetch it as a download; the others
    // go by POST, which the session checks for its origin.
    if (operation == "profile") {
        if (request.method != "GET") {
            respond(MethodNotAllowed("GET"));
            return;
        }
        run = ProfileRequest();
        download = true;
    } else {
        Command command = Command::Get;
        // Order decides the answer: an unknown operation gives 404 whatever the method, a wrong
        // method 405, and only then is the body read, with 400 if it does not fit.
        if (!ApiCommand(operation, command)) {
            respond(ErrorReply(404, nullptr, "no operation '" + operation + "': get, set, ring, apply or profile"));
            return;
        }
        if (request.method != "POST") {
            respond(MethodNotAllowed("POST"));
            return;
        }
        std::string error;
        const std::string dryRun = QueryValue(request.target, "dry_run");
        // Only the exact values "1" and "true" ask for a dry run; "TRUE" or "yes" do not.
        if (!ReadApiRequest(command, request.body, dryRun == "1" || dryRun == "true", run, error)) {
            respond(ErrorReply(400, CommandName(command), error));
            return;
        }
    }
    const std::string label = printers_.Label(printer);
    std::string running;
    const bool started = printers_.Start(
        printer, run,
        [respond, download, label](const Json &document) {
            Reply reply = JsonReply(200, document);
            if (download) {
                // For other operations a failed command is still a 200, its failure told by
                // exit_status in the document; only a download needs the status to differ.
                if (document["exit_status"] != 0) {
                    reply.status = 502;  // no profile to download: the document says why
                } else {
                    reply.headers.emplace_back("Content-Disposition",
                                               "attachment; filename=\"" + DownloadName(label) + "\"");
                }
            }
            respond(reply);
        },
        running);
    // Start did not take the request, so its callback never runs and the answer must come from
    // here. The name of the command under way is in the message and also in a field of its own.
    if (!started) {
        Json document = ErrorDocument(CommandName(run.command), kExitUsage,
                                      label + " is busy: a " + running + " runs on it; try again once it is done");
        document["running"] = running;
        respond(JsonReply(409, document));
    }
}

}  // namespace dorvel_cli

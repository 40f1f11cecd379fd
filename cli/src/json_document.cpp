/*
 * Builds the keys that open a document, turns a document into one line of text and writes that
 * line to stdout.
 */
#include "json_document.h"

#include <cstdio>

#include "interrupts.h"

namespace dorvel_cli {

Json JsonFrame(const char *command, int exitStatus, const std::string &error, int signal) {
    Json document;
    document["schema"] = kJsonSchema;
    document["command"] = command != nullptr ? Json(command) : Json(nullptr);
    document["exit_status"] = exitStatus;
    document["error"] = error.empty() ? Json(nullptr) : Json(error);
    document["interrupted"] = signal != 0 ? Json(SignalName(signal)) : Json(nullptr);
    return document;
}

// An indent of -1 keeps the text on one line. With its default error handler, dump would throw on
// invalid UTF-8.
std::string JsonText(const Json &document) { return document.dump(-1, ' ', false, Json::error_handler_t::replace); }

void WriteJson(const Json &document) {
    const std::string text = JsonText(document) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace dorvel_cli

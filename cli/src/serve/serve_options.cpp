/*
 * Adds the serve subcommand's options to the command-line parser and, once the text is parsed,
 * turns it into an address, a port and a token. CheckServeOptions works in that order: ParseListen
 * settles whether the address is a loopback one, that decides whether a token file is required,
 * and ReadToken runs last. The first problem ends the check with its text in error, so the derived
 * fields count only after a true result.
 */
#include "serve/serve_options.h"

#include <CLI/CLI.hpp>
#include <boost/asio/ip/address.hpp>

#include "number_option.h"
#include "text_file.h"

namespace dorvel_cli {
namespace {

// "[ADDRESS:]PORT": an IPv4 address, an IPv6 one in brackets, or nothing
// before the colon (the loopback address).
bool ParseListen(const std::string &text, std::string &address, uint16_t &port, bool &loopback,
                 std::string &error) {
    std::string host = "127.0.0.1";
    std::string portText = text;
    // "[::1]:8631" has its bracket at 4, which gives host "::1" and port text "8631". The size
    // test comes first so that text[close + 1] stays in range.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "--listen " + text + ": an IPv6 address is written [ADDRESS]:PORT, as [::1]:8631";
            return false;
        }
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        // Two colons without brackets, as in "::1:8631", would leave it open where the address
        // ends.
        if (text.find(':') != colon) {
            error = "--listen " + text + ": an IPv6 address is written [ADDRESS]:PORT, as [::1]:8631";
            return false;
        }
        // ":8631" has its colon at 0 and keeps the default host.
        if (colon > 0) {
            host = text.substr(0, colon);
        }
        portText = text.substr(colon + 1);
    }
    // Length and digits are checked before std::stoul, so it can neither throw nor overflow:
    // "70000" gets as far as the range test and fails there.
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(portText) > 65535) {
        error = "--listen " + text + ": the port must be a number 0 to 65535 (0: a free port)";
        return false;
    }
    // The error_code form reports a bad address without throwing. No name is looked up, so
    // "localhost" is refused.
    boost::system::error_code failure;
    const boost::asio::ip::address parsed = boost::asio::ip::make_address(host, failure);
    if (failure) {
        error = "--listen " + text + ": '" + host + "' is no IP address (give one, as 127.0.0.1 or [::1])";
        return false;
    }
    // The parsed form is stored, not the typed one: "0:0:0:0:0:0:0:0" becomes "::", the spelling
    // UrlHost compares with.
    address = parsed.to_string();
    port = static_cast<uint16_t>(std::stoul(portText));
    loopback = parsed.is_loopback();
    return true;
}

bool ReadToken(const std::string &path, std::string &token, std::string &error) {
    const TextFile file = ReadTextFile(path, 4096);
    const std::string name = "--token-file " + path;
    switch (file.outcome) {
    case TextFile::Outcome::Read:
        break;
    case TextFile::Outcome::Missing:
        error = name + ": no such file";
        return false;
    case TextFile::Outcome::Pipe:
        error = name + ": is a pipe, not a regular file: --token-file takes the path of a regular file";
        return false;
    case TextFile::Outcome::NotRegular:
        error = name + ": " + NotRegularName(file.kind) + ", not a regular file";
        return false;
    case TextFile::Outcome::TooLarge:
        error = name + ": larger than 4096 bytes; the file holds the token alone";
        return false;
    case TextFile::Outcome::Failed:
        error = name + ": " + file.problem;
        return false;
    }
    // Without a newline find gives npos and the whole text is the line; an empty file then fails
    // the length test.
    std::string line = file.text.substr(0, file.text.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    bool printable = true;
    // A byte of 0x80 or more is refused whether char is signed (it is negative, below ' ') or
    // unsigned (it is above 0x7f).
    for (const char c : line) {
        printable = printable && c > ' ' && c < 0x7f;
    }
    if (!printable || line.size() < kMinTokenLength || line.size() > kMaxTokenLength) {
        error = name + ": its first line must be the token, " + std::to_string(kMinTokenLength) + " to " +
                std::to_string(kMaxTokenLength) + " printable characters without spaces";
        return false;
    }
    token = line;
    return true;
}

}  // namespace

// The parser keeps references to these fields, so options must outlive the parse.
void AddServeOptions(CLI::App &serve, ServeOptions &options) {
    serve.add_option("--listen", options.listenText,
                     "[ADDRESS:]PORT to listen on (0: a free port); another than a loopback address needs "
                     "--token-file")
        ->type_name("[ADDRESS:]PORT")
        ->capture_default_str();
    serve.add_option("--token-file", options.tokenFile,
                     "File whose first line is the token (default: 128 random bits, new each run)")
        ->type_name("FILE");
    serve.add_option("--idle-timeout", options.idleTimeoutMs,
                     "Closes a client that sends or takes nothing for this many ms")
        ->type_name("MS")
        ->transform(NumberIn(100, 3600000))
        ->capture_default_str();
}

bool CheckServeOptions(ServeOptions &options, std::string &error) {
    if (!ParseListen(options.listenText, options.address, options.port, options.loopback, error)) {
        return false;
    }
    if (!options.loopback && options.tokenFile.empty()) {
        error = "--listen " + options.listenText +
                ": the page would be reachable from the network; give the token with --token-file";
        return false;
    }
    // Without a token file token stays as it is; RunServe draws one when it is empty.
    return options.tokenFile.empty() || ReadToken(options.tokenFile, options.token, error);
}

}  // namespace dorvel_cli

/*
 * Decides from header values whether a request may be served, and takes request targets apart. The
 * constructor derives the list of accepted hosts and the cookie name from the listen address and
 * port; the checks only read them afterwards. An Origin is reduced to its host and put through the
 * same list as the Host header, while tokens from either header end in one comparison, IsToken.
 * The query and path helpers stand apart from that state and share the percent-decoder.
 */
#include "serve/access.h"

#include <algorithm>
#include <cctype>

#include "serve/token.h"

namespace dorvel_cli {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trimmed(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(const std::string &text, bool plusIsSpace) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape counts only with two hex digits after it: "%20" becomes a space, while "%2" or
        // "%zz" is kept as written.
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else if (plusIsSpace && text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

Access::Access(const std::string &address, uint16_t port, std::string token)
    : token_(std::move(token)), cookieName_("dorvel_token_" + std::to_string(port)) {
    const std::string suffix = ":" + std::to_string(port);
    for (const char *host : {"localhost", "127.0.0.1", "[::1]"}) {
        hosts_.push_back(std::string(host) + suffix);
    }
    // A colon marks an IPv6 address, which a Host header carries in brackets: "::1" becomes
    // "[::1]", already listed above and so not added twice.
    const std::string own = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    if (std::find(hosts_.begin(), hosts_.end(), Lower(own) + suffix) == hosts_.end()) {
        hosts_.push_back(Lower(own) + suffix);
    }
    if (port == 80) {  // a browser leaves the default port out
        // The count is taken first because the loop appends to the list it reads. With port 80,
        // "localhost:80" also yields "localhost".
        const size_t named = hosts_.size();
        for (size_t i = 0; i < named; ++i) {
            hosts_.push_back(hosts_[i].substr(0, hosts_[i].size() - suffix.size()));
        }
    }
}

bool Access::HostAllowed(const std::string &host) const {
    return std::find(hosts_.begin(), hosts_.end(), Lower(Trimmed(host))) != hosts_.end();
}

bool Access::OriginAllowed(const std::string &origin, const std::string &fetchSite) const {
    // Checked before the empty Origin is let through, so a cross-site request is refused even
    // without one.
    if (Lower(Trimmed(fetchSite)) == "cross-site") {
        return false;
    }
    if (origin.empty()) {
        return true;  // not from a browser's page: curl, a script
    }
    const std::string given = Lower(Trimmed(origin));
    return given.rfind("http://", 0) == 0 && HostAllowed(given.substr(7));
}

bool Access::IsToken(const std::string &given) const { return SameToken(given, token_); }

bool Access::Authorized(const std::string &cookie, const std::string &authorization) const {
    const std::string bearer = Trimmed(authorization);
    // A bearer token that does not match is not final: the cookies are still tried.
    if (bearer.size() > 7 && Lower(bearer.substr(0, 7)) == "bearer " && IsToken(Trimmed(bearer.substr(7)))) {
        return true;
    }
    // Cookie: a=1; dorvel_token_8631=TOKEN; b=2
    size_t start = 0;
    while (start < cookie.size()) {
        size_t end = cookie.find(';', start);
        if (end == std::string::npos) {
            end = cookie.size();
        }
        const std::string pair = Trimmed(cookie.substr(start, end - start));
        const size_t equals = pair.find('=');
        if (equals != std::string::npos && pair.substr(0, equals) == cookieName_ &&
            IsToken(pair.substr(equals + 1))) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// HttpOnly hides the token from page scripts, and SameSite=Strict keeps browsers from sending it
// with cross-site requests. Without an expiry it is a session cookie.
std::string Access::SetCookie() const { return cookieName_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict"; }

std::string QueryValue(const std::string &target, const std::string &name) {
    const size_t question = target.find('?');
    if (question == std::string::npos) {
        return std::string();
    }
    const std::string query = target.substr(question + 1);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string pair = query.substr(start, end - start);
        const size_t equals = pair.find('=');
        // Pairs are split before decoding, so "%26" in a value does not end it. The first match
        // wins, and "?name" without "=" gives an empty value, just like an absent name.
        if (PercentDecoded(pair.substr(0, equals), true) == name) {
            return equals == std::string::npos ? std::string() : PercentDecoded(pair.substr(equals + 1), true);
        }
        start = end + 1;
    }
    return std::string();
}

std::vector<std::string> PathParts(const std::string &target) {
    const std::string path = target.substr(0, target.find('?'));
    std::vector<std::string> parts;
    size_t start = path.empty() || path[0] != '/' ? 0 : 1;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        // Decoded after the split, so "%2F" stays inside its part, and "+" stays a plus. "/a//b"
        // gives an empty middle part; "/a/" gives only "a".
        parts.push_back(PercentDecoded(path.substr(start, end - start), false));
        start = end + 1;
    }
    return parts;
}

}  // namespace dorvel_cli

// Who may use the server: the checks every request passes before it is
// served, on the values of its headers.
//
//   Host     must name the listen address, localhost or a loopback address,
//            with the port served (else 421): a page of another site that
//            had its name point here (DNS rebinding) is not answered.
//   Origin   of a POST, when given, must be this server's own (else 403),
//            and Sec-Fetch-Site must not say cross-site.
//   token    from the cookie the page got, or Authorization: Bearer TOKEN,
//            or ?token=TOKEN on GET / (which sets the cookie): else 401.
#ifndef DORVEL_CLI_SERVE_ACCESS_H
#define DORVEL_CLI_SERVE_ACCESS_H

#include <cstdint>
#include <string>
#include <vector>

namespace dorvel_cli {

class Access {
public:
    // address: the listen address ("127.0.0.1", "::1", "192.0.2.7"), port
    // the one bound.
    Access(const std::string &address, uint16_t port, std::string token);

    bool HostAllowed(const std::string &host) const;
    bool OriginAllowed(const std::string &origin, const std::string &fetchSite) const;
    // Whether the Cookie and Authorization headers carry the token.
    bool Authorized(const std::string &cookie, const std::string &authorization) const;
    bool IsToken(const std::string &given) const;

    // The cookie's name ("dorvel_token_8631": one per port, so that two
    // servers on one machine keep their own) and the Set-Cookie value.
    const std::string &cookieName() const { return cookieName_; }
    std::string SetCookie() const;

private:
    std::vector<std::string> hosts_;  // "localhost:8631", "127.0.0.1:8631", "[::1]:8631", ...
    std::string token_;
    std::string cookieName_;
};

// The value of ?NAME= in a request target, percent-decoded; empty when
// absent.
std::string QueryValue(const std::string &target, const std::string &name);

// The target's path, without its query, split at each "/" and each part
// percent-decoded: "/api/printers/till%202/get" is {"api", "printers",
// "till 2", "get"}; "/" is {}.
std::vector<std::string> PathParts(const std::string &target);

}  // namespace dorvel_cli

#endif

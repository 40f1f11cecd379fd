// dorvel serve end to end: the real program on 127.0.0.1, plain HTTP
// requests written byte for byte, against the built-in simulator and
// dorvel-printer-sim over TCP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "cli_test_support.h"
#include "serve_support.h"

namespace dorvel_cli_test {
namespace {

// A configuration file with the given printers ("name", "port" pairs).
std::string WriteConfig(const TempDir &dir, const std::vector<std::pair<std::string, std::string>> &printers) {
    std::string text;
    for (const auto &[name, port] : printers) {
        text += "[printer." + name + "]\nport = \"" + port + "\"\ntimeout = 500\n";
    }
    const std::string path = dir.path() + "/config.toml";
    WriteFile(path, text);
    return path;
}

// A server of one built-in simulator, "till", with a short idle bound.
class ServeSim : public ::testing::Test {
protected:
    void SetUp() override {
        config = WriteConfig(dir, {{"till", "sim:" + dir.path() + "/till"}});
        server = std::make_unique<ServeProcess>(
            std::vector<std::string>{"--config", config, "serve", "--listen", "127.0.0.1:0", "--idle-timeout", "300"},
            dir.path() + "/err");
        ASSERT_TRUE(server->started()) << server->line() << ReadFile(dir.path() + "/err");
    }
    HttpReply Send(const std::string &raw) { return ParseReply(Exchange(server->port(), raw)); }
    std::string Bearer() const { return "Authorization: Bearer " + server->token(); }

    TempDir dir;
    std::string config;
    std::unique_ptr<ServeProcess> server;
};

TEST_F(ServeSim, PrintsItsAddressWithA128BitToken) {
    EXPECT_TRUE(std::regex_match(server->token(), std::regex("[0-9a-f]{32}"))) << server->line();
    EXPECT_EQ(server->line(), "http://" + server->host() + "/?token=" + server->token());
}

struct AccessCase {
    const char *name;
    std::string method;
    std::string target;
    std::string host;  // "HOST" stands for 127.0.0.1:PORT, "PORT" for the port
    std::vector<std::string> headers;  // "TOKEN" stands for the token
    int status;
    std::string body;  // the reply's body, exactly; empty: not checked
};

void PrintTo(const AccessCase &value, std::ostream *out) { *out << value.name; }

const std::string kNoToken =
    "dorvel serve: no token: open the address that dorvel serve printed, or send Authorization: Bearer TOKEN\n";
const std::string kWrongHost =
    "dorvel serve: this server answers only for its own address (Host), as the address it printed\n";
const std::string kCrossSite = "dorvel serve: a POST from another site's page is refused\n";
const std::string kEmptyList =
    R"({"schema":1,"printers":[{"printer":"till","label":"till","port":"SIMPORT","running":null,"percent":null,"last":null,"values":{}}]})"
    "\n";

const AccessCase kAccessCases[] = {
    {"NoToken", "GET", "/api/printers", "HOST", {}, 401, kNoToken},
    {"NoTokenForThePage", "GET", "/", "HOST", {}, 401, kNoToken},
    {"NoTokenForAPost", "POST", "/api/printers/till/get", "HOST", {}, 401, kNoToken},
    {"WrongBearer", "GET", "/api/printers", "HOST", {"Authorization: Bearer 0123456789abcdef0123456789abcdef"}, 401,
     kNoToken},
    {"TokenWithOneMoreCharacter", "GET", "/api/printers", "HOST", {"Authorization: Bearer TOKENx"}, 401, kNoToken},
    {"WrongCookie", "GET", "/api/printers", "HOST", {"Cookie: dorvel_token_PORT=nope"}, 401, kNoToken},
    {"CookieOfAnotherPort", "GET", "/api/printers", "HOST", {"Cookie: dorvel_token_1=TOKEN"}, 401, kNoToken},
    {"Bearer", "GET", "/api/printers", "HOST", {"Authorization: Bearer TOKEN"}, 200, kEmptyList},
    {"Cookie", "GET", "/api/printers", "HOST", {"Cookie: a=b; dorvel_token_PORT=TOKEN; c=d"}, 200, kEmptyList},
    {"LocalhostHost", "GET", "/api/printers", "localhost:PORT", {"Authorization: Bearer TOKEN"}, 200, kEmptyList},
    {"Ipv6LoopbackHost", "GET", "/api/printers", "[::1]:PORT", {"Authorization: Bearer TOKEN"}, 200, kEmptyList},
    {"ForeignHost", "GET", "/api/printers", "printers.example:PORT", {"Authorization: Bearer TOKEN"}, 421,
     kWrongHost},
    {"HostWithoutPort", "GET", "/api/printers", "127.0.0.1", {"Authorization: Bearer TOKEN"}, 421, kWrongHost},
    {"HostWithAnotherPort", "GET", "/api/printers", "127.0.0.1:1", {"Authorization: Bearer TOKEN"}, 421,
     kWrongHost},
    {"ForeignHostBeforeTheToken", "GET", "/", "rebound.example:PORT", {}, 421, kWrongHost},
    {"PostFromAnotherOrigin", "POST", "/api/printers/till/get", "HOST",
     {"Authorization: Bearer TOKEN", "Origin: http://printers.example"}, 403, kCrossSite},
    {"PostFromAnotherPort", "POST", "/api/printers/till/get", "HOST",
     {"Cookie: dorvel_token_PORT=TOKEN", "Origin: http://127.0.0.1:1"}, 403, kCrossSite},
    {"PostCrossSite", "POST", "/api/printers/till/get", "HOST",
     {"Authorization: Bearer TOKEN", "Sec-Fetch-Site: cross-site"}, 403, kCrossSite},
    {"PostFromItsOwnOrigin", "POST", "/api/printers/till/get", "HOST",
     {"Cookie: dorvel_token_PORT=TOKEN", "Origin: http://HOST", "Sec-Fetch-Site: same-origin"}, 200, ""},
    {"WrongTokenInTheAddress", "GET", "/?token=0123456789abcdef0123456789abcdef", "HOST", {}, 401,
     "dorvel serve: wrong token: open the address that dorvel serve printed\n"},
};

class ServeAccess : public ServeSim, public ::testing::WithParamInterface<AccessCase> {};

std::string Filled(std::string text, const ServeProcess &server) {
    for (const auto &[mark, value] : std::vector<std::pair<std::string, std::string>>{
             {"HOST", server.host()}, {"PORT", std::to_string(server.port())}, {"TOKEN", server.token()}}) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

TEST_P(ServeAccess, AnswersAsTheRulesSay) {
    const AccessCase &c = GetParam();
    std::vector<std::string> headers;
    for (const std::string &header : c.headers) {
        headers.push_back(Filled(header, *server));
    }
    const HttpReply reply = Send(RawRequest(c.method, c.target, Filled(c.host, *server), headers));
    EXPECT_EQ(reply.status, c.status) << reply.headers << reply.body;
    if (!c.body.empty()) {
        std::string body = c.body;
        const size_t at = body.find("SIMPORT");
        if (at != std::string::npos) {
            body.replace(at, 7, "sim:" + dir.path() + "/till");
        }
        EXPECT_EQ(reply.body, body);
    }
    if (c.status != 200) {
        EXPECT_EQ(reply.Header("Connection"), "close");
    }
    EXPECT_EQ(reply.body.find(server->token()), std::string::npos) << "the token is never sent back";
}

INSTANTIATE_TEST_SUITE_P(Cases, ServeAccess, ::testing::ValuesIn(kAccessCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(ServeSim, TheAddressItPrintedSetsTheCookieAndLeadsToThePage) {
    const HttpReply first = Send(RawRequest("GET", "/?token=" + server->token(), server->host()));
    EXPECT_EQ(first.status, 303);
    EXPECT_EQ(first.Header("Location"), "/");
    const std::string cookie = "dorvel_token_" + std::to_string(server->port()) + "=" + server->token();
    EXPECT_EQ(first.Header("Set-Cookie"), cookie + "; Path=/; HttpOnly; SameSite=Strict");

    const HttpReply page = Send(RawRequest("GET", "/", server->host(), {"Cookie: " + cookie}));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.Header("Content-Security-Policy"),
              "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; form-action 'self'");
    EXPECT_NE(page.body.find("<!doctype html>"), std::string::npos);
    for (const std::string file : {"/app.js", "/style.css"}) {
        EXPECT_EQ(Send(RawRequest("GET", file, server->host(), {"Cookie: " + cookie})).status, 200) << file;
    }
    EXPECT_EQ(Send(RawRequest("GET", "/other.js", server->host(), {"Cookie: " + cookie})).status, 404);
}

TEST_F(ServeSim, BodiesOverSixtyFourKibibytesAreRefused) {
    const std::string limit(64 * 1024, ' ');
    const std::string over(64 * 1024 + 1, ' ');
    const std::string tooLarge = "dorvel serve: a body of at most 64 KiB\n";
    const HttpReply atLimit = Send(RawRequest("POST", "/api/printers/till/get", server->host(), {Bearer()}, limit));
    EXPECT_EQ(atLimit.status, 200) << atLimit.body;
    const HttpReply large = Send(RawRequest("POST", "/api/printers/till/get", server->host(), {Bearer()}, over));
    EXPECT_EQ(large.status, 413);
    EXPECT_EQ(large.body, tooLarge);
    // Announced, not sent: refused on the header alone.
    const HttpReply announced =
        Send("POST /api/printers/till/get HTTP/1.1\r\nHost: " + server->host() + "\r\n" + Bearer() +
             "\r\nContent-Length: 1000000000\r\n\r\n");
    EXPECT_EQ(announced.status, 413);
    // Chunked, past the bound as it comes.
    std::string chunked = "POST /api/printers/till/get HTTP/1.1\r\nHost: " + server->host() + "\r\n" + Bearer() +
                          "\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 5; ++i) {
        chunked += "4000\r\n" + std::string(0x4000, ' ') + "\r\n";
    }
    EXPECT_EQ(Send(chunked + "0\r\n\r\n").status, 413);
    const HttpReply header = Send(RawRequest("GET", "/api/printers", server->host(),
                                             {Bearer(), "X-Filler: " + std::string(9000, 'x')}));
    EXPECT_EQ(header.status, 431);
}

// Reads from fd until it closes; returns what came, and whether it closed
// before limitMs (a deadline against a hang).
std::pair<std::string, bool> ReadUntilClosed(int fd, int limitMs) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return {text, true};
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    return {text, false};
}

int Connect(uint16_t port);

TEST_F(ServeSim, SlowAndIdleClientsAreClosedWhileOthersAreServed) {
    const int idle = Connect(server->port());
    const int slow = Connect(server->port());
    ASSERT_GE(idle, 0);
    ASSERT_GE(slow, 0);
    const std::string partial = "GET /api/printers HTTP/1.1\r\nHost: " + server->host() + "\r\n";
    ASSERT_EQ(send(slow, partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
    // Served meanwhile.
    EXPECT_EQ(Send(RawRequest("GET", "/api/printers", server->host(), {Bearer()})).status, 200);
    const auto [idleText, idleClosed] = ReadUntilClosed(idle, 20000);
    const auto [slowText, slowClosed] = ReadUntilClosed(slow, 20000);
    EXPECT_TRUE(idleClosed);
    EXPECT_TRUE(slowClosed);
    EXPECT_EQ(idleText, "");
    EXPECT_EQ(slowText, "");
    close(idle);
    close(slow);
}

int Connect(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A server of the built-in simulator whose idle bound outlasts the test.
class ServeHeld : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<ServeProcess>(
            std::vector<std::string>{"--port", "sim:" + dir.path() + "/s", "serve", "--listen", "127.0.0.1:0",
                                     "--idle-timeout", "60000"},
            dir.path() + "/err");
        ASSERT_TRUE(server->started());
    }
    TempDir dir;
    std::unique_ptr<ServeProcess> server;
};

TEST_F(ServeHeld, HoldsAtMost128ConnectionsAndTakesMoreOnceOneCloses) {
    std::vector<int> held;
    for (int i = 0; i < 128; ++i) {
        held.push_back(Connect(server->port()));
        ASSERT_GE(held.back(), 0);
    }
    // Accepted in turn: the 129th finds the 128 before it held.
    const HttpReply refused = ParseReply(
        Exchange(server->port(), RawRequest("GET", "/api/printers", server->host(),
                                            {"Authorization: Bearer " + server->token()})));
    EXPECT_EQ(refused.status, 0) << "closed without a reply";
    close(held.back());
    held.pop_back();
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (status != 200 && std::chrono::steady_clock::now() < deadline) {
        status = Api(*server, "GET", "/api/printers").status;
    }
    EXPECT_EQ(status, 200);
    for (const int fd : held) {
        close(fd);
    }
}

TEST_F(ServeHeld, AtMost32PagesFollowTheEvents) {
    const std::string request = RawRequest("GET", "/api/events", server->host(),
                                           {"Authorization: Bearer " + server->token()});
    std::vector<int> pages;
    for (int i = 0; i < 32; ++i) {
        const int fd = Connect(server->port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        pages.push_back(fd);
    }
    // Each has its stream before the next page asks.
    for (const int fd : pages) {
        EXPECT_EQ(ReadLines(fd, 1, 30000).substr(0, 15), "HTTP/1.1 200 OK");
    }
    const HttpReply refused = ParseReply(Exchange(server->port(), request));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "dorvel serve: too many pages follow the events; close one\n");
    for (const int fd : pages) {
        close(fd);
    }
}

TEST_F(ServeSim, KeepsAConnectionForSeveralRequests) {
    const std::string one = "GET /api/printers HTTP/1.1\r\nHost: " + server->host() + "\r\n" + Bearer() + "\r\n\r\n";
    const std::string last = RawRequest("GET", "/api/printers", server->host(), {Bearer()});
    const std::string replies = Exchange(server->port(), one + one + last);
    size_t count = 0;
    for (size_t at = replies.find("HTTP/1.1 200 OK"); at != std::string::npos;
         at = replies.find("HTTP/1.1 200 OK", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 3U) << replies;
}

struct RefusedCase {
    const char *name;
    std::string method;
    std::string target;
    std::string body;
    int status;
    std::string document;
};

void PrintTo(const RefusedCase &value, std::ostream *out) { *out << value.name; }

std::string ErrorText(const std::string &command, const std::string &error) {
    return R"({"schema":1,"command":)" + (command.empty() ? std::string("null") : "\"" + command + "\"") +
           R"(,"exit_status":2,"error":")" + error + R"(","interrupted":null,)" +
           (command == "get" ? R"("dorvel_profile":1,"slots":null,)"
            : command == "apply" ? R"("profile":null,"dry_run":false,)"
                                 : "") +
           R"("printers":[]})" + "\n";
}

const RefusedCase kRefusedCases[] = {
    {"UnknownPrinter", "POST", "/api/printers/kitchen/get", "", 404,
     ErrorText("", "no printer 'kitchen' here: GET /api/printers lists them")},
    {"UnknownOperation", "POST", "/api/printers/till/reset", "", 404,
     ErrorText("", "no operation 'reset': get, set, ring, apply or profile")},
    {"UnknownAddress", "GET", "/api/other", "", 404, ErrorText("", "no such address: see GET /api/printers")},
    {"GetOfAnOperation", "GET", "/api/printers/till/set", "", 405, ErrorText("", "this address takes POST only")},
    {"PostOfTheList", "POST", "/api/printers", "", 405, ErrorText("", "this address takes GET only")},
    {"NoJson", "POST", "/api/printers/till/get", "slots", 400, ErrorText("get", "the body is no JSON object")},
    {"SlotOutOfRange", "POST", "/api/printers/till/get", R"({"slots": [8]})", 400,
     ErrorText("get", R"(\"slots\": 8 is no slot 0 to 7)")},
    {"SlotNested", "POST", "/api/printers/till/get", "{\"slots\": [" + std::string(30000, '[') + std::string(30000, ']') + "]}",
     400, ErrorText("get", R"(\"slots\": an array is no slot 0 to 7)")},
    {"SlotAsText", "POST", "/api/printers/till/get", R"({"slots": ["1"]})", 400,
     ErrorText("get", R"(\"slots\": a string is no slot 0 to 7)")},
    {"NoSlots", "POST", "/api/printers/till/get", R"({"slots": []})", 400,
     ErrorText("get", R"(\"slots\" must be a list of slots 0 to 7, as [0, 3] (leave it out for all eight))")},
    {"SetWithoutValues", "POST", "/api/printers/till/set", "{}", 400,
     ErrorText("set", R"(\"values\" must map slots to values, as {\"0\": 7, \"3\": 32})")},
    {"SetValueTooLarge", "POST", "/api/printers/till/set", R"({"values": {"2": 65536}})", 400,
     ErrorText("set", R"(\"values\": slot 2: 65536 is no value 0 to 65535)")},
    {"SetSlotNine", "POST", "/api/printers/till/set", R"({"values": {"9": 1}})", 400,
     ErrorText("set", R"(\"values\": \"9\" is no slot \"0\" to \"7\")")},
    {"RingWithoutSecond", "POST", "/api/printers/till/ring", R"({"first": 1})", 400,
     ErrorText("ring", R"(\"second\" must be a byte 0 to 255)")},
    {"RingByteTooLarge", "POST", "/api/printers/till/ring", R"({"first": 256, "second": 1})", 400,
     ErrorText("ring", R"(\"first\" must be a byte 0 to 255)")},
};

class ServeRefuses : public ServeSim, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ServeRefuses, WithTheErrorDocumentAndSendsNothing) {
    const RefusedCase &c = GetParam();
    const HttpReply reply = Api(*server, c.method, c.target, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.document);
    // Nothing ran: the printer has no last operation.
    EXPECT_NE(Api(*server, "GET", "/api/printers").body.find("\"last\":null"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServeRefuses, ::testing::ValuesIn(kRefusedCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(ServeSim, AProfileThatIsRefusedSaysWhy) {
    const HttpReply reply = Api(*server, "POST", "/api/printers/till/apply", R"({"dorvel_profile": 1})");
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find(R"("error":"profile upload: )"), std::string::npos) << reply.body;
}

// Against dorvel-printer-sim: the API's documents are those of dorvel --json.
class ServeTcp : public ::testing::Test {
protected:
    void Start(const std::vector<std::string> &printerArgs) {
        printer = std::make_unique<SimulatorProcess>(printerArgs, log());
        ASSERT_TRUE(printer->started());
        config = WriteConfig(dir, {{"kitchen", printer->PortArgument()}});
        server = std::make_unique<ServeProcess>(
            std::vector<std::string>{"--config", config, "serve", "--listen", "127.0.0.1:0"}, dir.path() + "/err");
        ASSERT_TRUE(server->started()) << ReadFile(dir.path() + "/err");
    }
    std::string log() const { return dir.path() + "/printer.log"; }
    std::string Cli(const std::vector<std::string> &args) {
        std::vector<std::string> all = {"--config", config, "--json", "-P", "kitchen"};
        all.insert(all.end(), args.begin(), args.end());
        return Normalised(Dorvel(all).out);
    }

    TempDir dir;
    std::string config;
    std::unique_ptr<SimulatorProcess> printer;
    std::unique_ptr<ServeProcess> server;
};

TEST_F(ServeTcp, GetSetRingAndApplyGiveTheCommandLinesDocuments) {
    Start({});
    const HttpReply get = Api(*server, "POST", "/api/printers/kitchen/get", R"({"slots": [0, 3]})");
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(Normalised(get.body), Cli({"get", "0", "3"}));

    const HttpReply set = Api(*server, "POST", "/api/printers/kitchen/set", R"({"values": {"2": 513, "7": 0}})");
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(Normalised(set.body), Cli({"set", "2=513", "7=0"}));
    EXPECT_EQ(Dorvel({"--config", config, "-P", "kitchen", "get", "2", "7"}).out,
              "kitchen: slot 2  setting 121  value 513\nkitchen: slot 7  setting 126  value 0\n");

    const HttpReply ring = Api(*server, "POST", "/api/printers/kitchen/ring", R"({"first": 16, "second": 200})");
    EXPECT_EQ(ring.status, 200);
    EXPECT_EQ(Normalised(ring.body), Cli({"ring", "16", "200"}));

    const std::string profile = R"({"dorvel_profile": 1, "slots": {"0": 7, "2": 513}})";
    WriteFile(dir.path() + "/profile.json", profile);
    const HttpReply dry = Api(*server, "POST", "/api/printers/kitchen/apply?dry_run=1", profile);
    EXPECT_EQ(dry.status, 200);
    std::string cliDry = Cli({"apply", "--dry-run", dir.path() + "/profile.json"});
    cliDry.replace(cliDry.find(dir.path() + "/profile.json"), dir.path().size() + 13, "upload");
    EXPECT_EQ(Normalised(dry.body), cliDry);
    const HttpReply apply = Api(*server, "POST", "/api/printers/kitchen/apply", profile);
    EXPECT_NE(apply.body.find(R"("state":"changed")"), std::string::npos) << apply.body;
    EXPECT_EQ(Dorvel({"--config", config, "-P", "kitchen", "get", "0"}).out, "kitchen: slot 0  setting 119  value 7\n");

    printer.reset();
    const std::string printed = ReadFile(log());
    EXPECT_NE(printed.find("ring 10 C8"), std::string::npos) << printed;
    // One write for the dry-run-free apply, two sets before it: three in all.
    size_t writes = 0;
    for (size_t at = printed.find("set-values"); at != std::string::npos; at = printed.find("set-values", at + 1)) {
        ++writes;
    }
    EXPECT_EQ(writes, 3U) << printed;
}

TEST_F(ServeTcp, TheListShowsTheLastOperationAndTheValuesKnown) {
    Start({"--set", "119=9"});
    Api(*server, "POST", "/api/printers/kitchen/get", R"({"slots": [0]})");
    const HttpReply list = Api(*server, "GET", "/api/printers");
    EXPECT_EQ(list.body, R"({"schema":1,"printers":[{"printer":"kitchen","label":"kitchen","port":")" +
                             printer->PortArgument() +
                             R"(","running":null,"percent":null,"last":{"command":"get","ok":true,"exit_status":0,"result":"RESULT_OK","message":null},"values":{"0":9}}]})"
                             "\n");
}

TEST_F(ServeTcp, TheProfileDownloadIsTheDocumentOfAGetOfEverySlot) {
    Start({"--set", "126=12345"});
    const HttpReply profile = Api(*server, "GET", "/api/printers/kitchen/profile");
    EXPECT_EQ(profile.status, 200);
    EXPECT_EQ(profile.Header("Content-Disposition"), "attachment; filename=\"kitchen.json\"");
    EXPECT_EQ(Normalised(profile.body), Cli({"get"}));
    EXPECT_NE(profile.body.find(R"("slots":{"0":1,"1":3,"2":2,"3":5,"4":1,"5":0,"6":4,"7":12345})"),
              std::string::npos);
}

TEST_F(ServeTcp, APrinterThatDoesNotAnswerGivesItsResultAndNoProfile) {
    Start(PrinterFault("no-reply"));
    const HttpReply get = Api(*server, "POST", "/api/printers/kitchen/get", R"({"slots": [0]})");
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(Normalised(get.body), Cli({"get", "0"}));
    EXPECT_NE(get.body.find(R"("result":"RESULT_NO_REPLY")"), std::string::npos) << get.body;
    EXPECT_EQ(Api(*server, "GET", "/api/printers/kitchen/profile").status, 502);
}

// Waits until the list shows the printer running command (a deadline
// against a hang).
bool WaitRunning(const ServeProcess &server, const std::string &command) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Api(server, "GET", "/api/printers").body.find("\"running\":\"" + command + "\"") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Waits until the printer's log at path holds text (a deadline against a
// hang).
bool WaitLogged(const std::string &path, const std::string &text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadFile(path).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(ServeTcp, ASecondOperationOnABusyPrinterGets409NamingTheRunningOne) {
    Start(PrinterReplyDelay(150));
    auto first = std::async(std::launch::async,
                            [&] { return Api(*server, "POST", "/api/printers/kitchen/get", ""); });
    ASSERT_TRUE(WaitRunning(*server, "get"));
    const HttpReply second = Api(*server, "POST", "/api/printers/kitchen/set", R"({"values": {"0": 2}})");
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.body,
              R"({"schema":1,"command":"set","exit_status":2,"error":"kitchen is busy: a get runs on it; try again once it is done","interrupted":null,"printers":[],"running":"get"})"
              "\n");
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(Api(*server, "POST", "/api/printers/kitchen/set", R"({"values": {"0": 2}})").status, 200);
}

TEST(ServeTwoPrinters, RunAtOnce) {
    TempDir dir;
    SimulatorProcess printers({"--printers", "2", "--reply-delay", "100"});
    ASSERT_TRUE(printers.started());
    const std::string config =
        WriteConfig(dir, {{"kitchen", printers.PortArgument(0)}, {"counter", printers.PortArgument(1)}});
    ServeProcess server({"--config", config, "serve", "--listen", "127.0.0.1:0"}, dir.path() + "/err");
    ASSERT_TRUE(server.started());
    auto kitchen = std::async(std::launch::async,
                              [&] { return Api(server, "POST", "/api/printers/kitchen/get", ""); });
    ASSERT_TRUE(WaitRunning(server, "get"));
    const HttpReply counter = Api(server, "POST", "/api/printers/counter/get", R"({"slots": [1]})");
    EXPECT_EQ(counter.status, 200);
    EXPECT_NE(counter.body.find(R"("slots":{"1":3})"), std::string::npos) << counter.body;
    EXPECT_EQ(kitchen.get().status, 200);
}

TEST_F(ServeTcp, EventsFollowEachOperationsProgressAndResult) {
    Start({});
    const int fd = Connect(server->port());
    ASSERT_GE(fd, 0);
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: " + server->host() + "\r\nCookie: dorvel_token_" +
                                std::to_string(server->port()) + "=" + server->token() + "\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string stream;
    auto readUntil = [&](const std::string &wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (stream.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    break;
                }
                stream.append(buffer, static_cast<size_t>(got));
            }
        }
        return stream.find(wanted) != std::string::npos;
    };
    ASSERT_TRUE(readUntil(": events of dorvel serve\n\n"));
    EXPECT_EQ(stream.substr(0, stream.find("\r\n")), "HTTP/1.1 200 OK");
    EXPECT_NE(stream.find("Content-Type: text/event-stream\r\n"), std::string::npos);
    const HttpReply get = Api(*server, "POST", "/api/printers/kitchen/get", R"({"slots": [0, 1]})");
    ASSERT_TRUE(readUntil("event: result\ndata: {\"printer\":\"kitchen\",\"document\":" + get.body.substr(0, 40)));
    ASSERT_TRUE(readUntil("\"running\":null"));
    close(fd);
    EXPECT_NE(stream.find("event: state\ndata: {\"printer\":\"kitchen\",\"label\":\"kitchen\",\"port\":\"" +
                          printer->PortArgument() + "\",\"running\":\"get\""),
              std::string::npos)
        << stream;
    std::vector<int> percents;
    const std::regex progress(R"(event: progress\ndata: \{"printer":"kitchen","command":"get","percent":([0-9]+)\})");
    for (auto it = std::sregex_iterator(stream.begin(), stream.end(), progress); it != std::sregex_iterator(); ++it) {
        percents.push_back(std::stoi((*it)[1].str()));
    }
    ASSERT_FALSE(percents.empty()) << stream;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << stream;
    EXPECT_EQ(percents.back(), 100);
    EXPECT_NE(stream.find(get.body.substr(0, get.body.size() - 1) + "}\n\n"), std::string::npos)
        << "the result event carries the reply's document";
}

TEST_F(ServeTcp, SigtermLetsAWriteUnderWayFinishAndItsReplyGoOut) {
    Start(PrinterReplyDelay(200));
    auto set = std::async(std::launch::async, [&] {
        return Api(*server, "POST", "/api/printers/kitchen/set", R"({"values": {"0": 42}})");
    });
    ASSERT_TRUE(WaitRunning(*server, "set"));
    // The write under way: the printer has its mode-enter. Running alone
    // is not enough: a signal before the first byte leaves the printer
    // untouched, and the set is reported interrupted with nothing sent.
    ASSERT_TRUE(WaitLogged(log(), "mode-enter")) << ReadFile(log());
    EXPECT_EQ(server->Stop(SIGTERM), 0);
    const HttpReply reply = set.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find(R"("written":[{"slot":0,"setting":119,"value":42,"verified":)"), std::string::npos)
        << reply.body;
    printer.reset();
    const std::string printed = ReadFile(log());
    EXPECT_NE(printed.find("set-values 119=42"), std::string::npos) << printed;
    EXPECT_NE(printed.find("mode-exit"), std::string::npos) << "the printer left its setting mode";
    EXPECT_EQ(ReadFile(dir.path() + "/err"), "dorvel: interrupted: finishing the write so that the printer leaves "
                                             "its setting mode (a second signal ends dorvel at once)\n"
                                             "dorvel: serve: stopped by SIGTERM\n");
}

struct OptionCase {
    const char *name;
    std::vector<std::string> args;
    std::string err;
};

void PrintTo(const OptionCase &value, std::ostream *out) { *out << value.name; }

class ServeOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ServeOptions, AreRefusedBeforeAnythingListens) {
    TempDir dir;
    WriteFile(dir.path() + "/short", "abc\n");
    std::vector<std::string> args = {"--port", "sim:" + dir.path() + "/s", "serve"};
    for (const std::string &arg : GetParam().args) {
        args.push_back(arg == "SHORT" ? dir.path() + "/short" : arg);
    }
    const Outcome outcome = Dorvel(args);
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, "");
    std::string err = GetParam().err;
    if (const size_t at = err.find("SHORT"); at != std::string::npos) {
        err.replace(at, 5, dir.path() + "/short");
    }
    EXPECT_EQ(outcome.err, err);
}

const OptionCase kOptionCases[] = {
    {"NetworkWithoutTokenFile", {"--listen", "192.0.2.7:8631"},
     "dorvel: --listen 192.0.2.7:8631: the page would be reachable from the network; give the token with "
     "--token-file\n"},
    {"NotAnAddress", {"--listen", "printers.example:8631"},
     "dorvel: --listen printers.example:8631: 'printers.example' is no IP address (give one, as 127.0.0.1 or "
     "[::1])\n"},
    {"PortTooLarge", {"--listen", "127.0.0.1:65536"},
     "dorvel: --listen 127.0.0.1:65536: the port must be a number 0 to 65535 (0: a free port)\n"},
    {"Ipv6WithoutBrackets", {"--listen", "::1:80"},
     "dorvel: --listen ::1:80: an IPv6 address is written [ADDRESS]:PORT, as [::1]:8631\n"},
    {"TokenTooShort", {"--token-file", "SHORT"},
     "dorvel: --token-file SHORT: its first line must be the token, 16 to 256 printable characters without "
     "spaces\n"},
    {"TokenFileMissing", {"--token-file", "/nonexistent/token"},
     "dorvel: --token-file /nonexistent/token: no such file\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ServeOptions, ::testing::ValuesIn(kOptionCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(ServeTokenFile, ItsTokenIsTheOneThatLetsIn) {
    TempDir dir;
    WriteFile(dir.path() + "/token", "correct-horse-battery-staple\n");
    ServeProcess server({"--port", "sim:" + dir.path() + "/s", "serve", "--listen", ":0", "--token-file",
                         dir.path() + "/token"},
                        dir.path() + "/err");
    ASSERT_TRUE(server.started()) << server.line();
    EXPECT_EQ(server.token(), "correct-horse-battery-staple");
    EXPECT_EQ(Api(server, "GET", "/api/printers").status, 200);
}

TEST(ServeListen, AnAddressInUseEndsWithStatusThree) {
    TempDir dir;
    ServeProcess first({"--port", "sim:" + dir.path() + "/s", "serve", "--listen", "127.0.0.1:0"},
                       dir.path() + "/err");
    ASSERT_TRUE(first.started());
    const Outcome second = Dorvel({"--port", "sim:" + dir.path() + "/t", "serve", "--listen",
                                   "127.0.0.1:" + std::to_string(first.port())});
    EXPECT_EQ(second.exitStatus, 3);
    EXPECT_EQ(second.err, "dorvel: serve: cannot listen on 127.0.0.1 port " + std::to_string(first.port()) +
                              ": Address already in use\n");
}

}  // namespace
}  // namespace dorvel_cli_test

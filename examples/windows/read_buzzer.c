/* read_buzzer: reads the eight buzzer settings of a receipt printer through
 * Dorvel.dll, over TCP or a COM port, with Win32 calls only.
 *
 *   read_buzzer tcp://ADDRESS[:PORT][?timeout=MS]
 *   read_buzzer COMn[?baud=N&timeout=MS]         (or serial:COMn)
 *
 * ADDRESS is numeric (192.0.2.10, or [2001:db8::5]); PORT is 9100 unless
 * given. A COM port runs at 9600 baud unless given, 8 data bits, no parity,
 * one stop bit, no flow control. Every wait is bounded by the timeout
 * (default 2000 ms): the connection, each send and each reply.
 *
 * Prints one line per slot, as "PORT: slot 3  setting 122  value 5", or the
 * slot's result code when it could not be read. Exit status: 0 every slot
 * read, 1 the port or the printer failed, 2 a bad command line.
 *
 * Build (mingw-w64):  i686-w64-mingw32-gcc read_buzzer.c -I SDK/include -L SDK/lib -lDorvel -lws2_32
 * Build (MSVC, x86):  cl read_buzzer.c /I SDK\include SDK\lib\Dorvel.lib ws2_32.lib
 * or with CMake: the CMakeLists.txt beside this file. Dorvel.dll must be
 * beside read_buzzer.exe or on the PATH. */
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <dorvel.h>

#define PROGRAM "read_buzzer"

enum { EXIT_READ = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

/* Port statuses (dorvel.h, "Port functions"). */
#define PORT_OK 0u
#define PORT_FAILED 0x80000001u /* the library answers RESULT_PORT_ERROR */

/* The open port. PortApi has no context pointer: its functions find the
 * port here. */
static struct {
    SOCKET socket;          /* TCP, or INVALID_SOCKET */
    HANDLE com;             /* a COM port, or INVALID_HANDLE_VALUE */
    DWORD timeout;          /* every wait, ms */
    DWORD gap;              /* the quiet time that ends a reply without its terminator, ms */
    char error[160];        /* why the last port call failed */
} g_port = {INVALID_SOCKET, INVALID_HANDLE_VALUE, 2000, 5, ""};

/* The reason for a system error code: the usual network ones by name (the
 * same on every system), others as the system words them. */
static const char *SystemMessage(DWORD error) {
    static const struct {
        DWORD code;
        const char *text;
    } known[] = {
        {WSAECONNREFUSED, "connection refused"},
        {WSAETIMEDOUT, "timed out"},
        {WSAECONNRESET, "connection reset by the printer"},
        {WSAECONNABORTED, "connection aborted"},
        {WSAENETUNREACH, "network unreachable"},
        {WSAEHOSTUNREACH, "host unreachable"},
        {WSAEADDRNOTAVAIL, "address not available"},
        {ERROR_TIMEOUT, "timed out"},
    };
    static char text[256];
    DWORD length;
    size_t k;
    for (k = 0; k < sizeof known / sizeof known[0]; ++k) {
        if (known[k].code == error) {
            return known[k].text;
        }
    }
    length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, text,
                            sizeof text, NULL);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) {
        --length;
    }
    if (length == 0) {
        snprintf(text, sizeof text, "error %lu", (unsigned long)error);
    } else {
        text[length] = '\0';
    }
    return text;
}

static uint32_t Failed(const char *what, DWORD error) {
    snprintf(g_port.error, sizeof g_port.error, "%s: %s", what, SystemMessage(error));
    return PORT_FAILED;
}

/* ------------------------------------------------------------------------
 * TCP: a non-blocking socket, every wait a select() bounded by a deadline.
 * ------------------------------------------------------------------------ */

/* 1 when the socket is ready within ms (or, for writing, has failed: a
 * connection that failed shows among the exceptions), 0 when not, -1 on an
 * error. */
static int TcpWait(int forWriting, DWORD ms) {
    fd_set ready, failed;
    struct timeval limit;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(g_port.socket, &ready);
    FD_SET(g_port.socket, &failed);
    limit.tv_sec = (long)(ms / 1000);
    limit.tv_usec = (long)(ms % 1000) * 1000;
    return select(0, forWriting ? NULL : &ready, forWriting ? &ready : NULL, forWriting ? &failed : NULL, &limit);
}

static uint32_t DORVEL_CALL TcpReceive(uint8_t *buffer, uint32_t capacity, uint32_t *received, int32_t timeout) {
    DWORD wait = g_port.timeout; /* for the first byte; then the gap */
    (void)timeout;               /* always -1: the port's own bound applies */
    while (*received < capacity) {
        int ready = TcpWait(0, wait);
        int count;
        if (ready < 0) {
            return Failed("receive", (DWORD)WSAGetLastError());
        }
        if (ready == 0) {
            break; /* nothing more: the reply is what arrived, maybe nothing */
        }
        count = recv(g_port.socket, (char *)buffer + *received, (int)(capacity - *received), 0);
        if (count == 0) {
            snprintf(g_port.error, sizeof g_port.error, "receive: the printer closed the connection");
            return PORT_FAILED;
        }
        if (count < 0) {
            return Failed("receive", (DWORD)WSAGetLastError());
        }
        *received += (uint32_t)count;
        if (buffer[*received - 1] == 0x00) {
            break; /* the reply's terminator */
        }
        wait = g_port.gap;
    }
    return PORT_OK;
}

static uint32_t DORVEL_CALL TcpSend(const uint8_t *data, uint32_t count, uint32_t *written, int32_t timeout) {
    int ready = TcpWait(1, g_port.timeout);
    int sent;
    (void)timeout;
    if (ready <= 0) {
        return ready == 0 ? Failed("send", WSAETIMEDOUT) : Failed("send", (DWORD)WSAGetLastError());
    }
    sent = send(g_port.socket, (const char *)data, (int)count, 0);
    if (sent < 0) {
        return Failed("send", (DWORD)WSAGetLastError());
    }
    *written = (uint32_t)sent; /* the library sends the rest again */
    return PORT_OK;
}

/* Before every command: drops what a printer sent late for an earlier one. */
static uint32_t DORVEL_CALL TcpBeforeSend(void) {
    char stale[128];
    while (TcpWait(0, 0) > 0 && recv(g_port.socket, stale, sizeof stale, 0) > 0) {
    }
    return PORT_OK;
}

/* Connects to a numeric address within the timeout (Winsock started): 0 on
 * success, -1 when it could not, -2 when host is no numeric address. */
static int TcpOpen(const char *host, const char *service) {
    struct addrinfo hints, *addresses = NULL, *address;
    u_long nonBlocking = 1;
    int status;
    DWORD error = 0;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV; /* no name lookup: no wait beyond the timeout */
    status = getaddrinfo(host, service, &hints, &addresses);
    if (status != 0) {
        snprintf(g_port.error, sizeof g_port.error, "'%s' is not a numeric address", host);
        return -2;
    }
    for (address = addresses; address != NULL; address = address->ai_next) {
        int ready;
        g_port.socket = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (g_port.socket == INVALID_SOCKET) {
            error = (DWORD)WSAGetLastError();
            continue;
        }
        ioctlsocket(g_port.socket, (long)FIONBIO, &nonBlocking); /* FIONBIO is unsigned in some headers */
        if (connect(g_port.socket, address->ai_addr, (int)address->ai_addrlen) == 0) {
            break;
        }
        error = (DWORD)WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            ready = TcpWait(1, g_port.timeout);
            if (ready > 0) {
                int soError = 0;
                int length = sizeof soError;
                getsockopt(g_port.socket, SOL_SOCKET, SO_ERROR, (char *)&soError, &length);
                if (soError == 0) {
                    break;
                }
                error = (DWORD)soError;
            } else {
                error = ready == 0 ? WSAETIMEDOUT : (DWORD)WSAGetLastError();
            }
        }
        closesocket(g_port.socket);
        g_port.socket = INVALID_SOCKET;
    }
    freeaddrinfo(addresses);
    if (g_port.socket == INVALID_SOCKET) {
        Failed("cannot connect", error);
        return -1;
    }
    {
        BOOL noDelay = TRUE; /* commands are small: send each at once */
        setsockopt(g_port.socket, IPPROTO_TCP, TCP_NODELAY, (const char *)&noDelay, sizeof noDelay);
    }
    return 0;
}

/* ------------------------------------------------------------------------
 * A COM port: reads return at once with what has arrived (the port's
 * timeouts, set at open); the waits are the host's own, against the clock.
 * ------------------------------------------------------------------------ */

static uint32_t DORVEL_CALL ComReceive(uint8_t *buffer, uint32_t capacity, uint32_t *received, int32_t timeout) {
    const DWORD start = GetTickCount();
    DWORD last = start; /* when the last bytes came */
    (void)timeout;
    while (*received < capacity) {
        DWORD count = 0;
        DWORD now;
        if (!ReadFile(g_port.com, buffer + *received, capacity - *received, &count, NULL)) {
            return Failed("receive", GetLastError());
        }
        now = GetTickCount();
        if (count > 0) {
            *received += count;
            last = now;
            if (buffer[*received - 1] == 0x00) {
                break; /* the reply's terminator */
            }
        } else if (*received == 0 ? now - start >= g_port.timeout : now - last >= g_port.gap) {
            break; /* nothing more: the reply is what arrived, maybe nothing */
        } else {
            Sleep(1);
        }
    }
    return PORT_OK;
}

static uint32_t DORVEL_CALL ComSend(const uint8_t *data, uint32_t count, uint32_t *written, int32_t timeout) {
    DWORD sent = 0;
    (void)timeout;
    if (!WriteFile(g_port.com, data, count, &sent, NULL)) {
        return Failed("send", GetLastError());
    }
    if (sent == 0) {
        return Failed("send", ERROR_TIMEOUT);
    }
    *written = sent;
    return PORT_OK;
}

static uint32_t DORVEL_CALL ComBeforeSend(void) {
    PurgeComm(g_port.com, PURGE_RXCLEAR); /* what came late for an earlier command */
    return PORT_OK;
}

static int ComOpen(const char *name, DWORD baud) {
    wchar_t path[32] = L"\\\\.\\";
    DCB line;
    COMMTIMEOUTS timeouts;
    size_t at = wcslen(path);
    size_t k;
    for (k = 0; name[k] != '\0' && at + 1 < sizeof path / sizeof path[0]; ++k) {
        path[at++] = (wchar_t)name[k];
    }
    path[at] = L'\0';
    g_port.com = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (g_port.com == INVALID_HANDLE_VALUE) {
        Failed("cannot open", GetLastError());
        return -1;
    }
    memset(&line, 0, sizeof line);
    line.DCBlength = sizeof line;
    if (!GetCommState(g_port.com, &line)) {
        Failed("cannot read the line settings", GetLastError());
        return -1;
    }
    line.BaudRate = baud;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = FALSE;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    /* ReadFile returns at once; WriteFile gives up after the timeout. */
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = g_port.timeout;
    if (!SetCommState(g_port.com, &line) || !SetCommTimeouts(g_port.com, &timeouts)) {
        Failed("cannot set the line", GetLastError());
        return -1;
    }
    /* Four character times of ten bits end a reply without its terminator. */
    g_port.gap = (40000 + baud - 1) / baud;
    PurgeComm(g_port.com, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return 0;
}

/* Closes whichever port is open (also after a failed open). */
static void ClosePort(void) {
    if (g_port.com != INVALID_HANDLE_VALUE) {
        CloseHandle(g_port.com);
        g_port.com = INVALID_HANDLE_VALUE;
    }
    if (g_port.socket != INVALID_SOCKET) {
        closesocket(g_port.socket);
        g_port.socket = INVALID_SOCKET;
    }
}

/* ------------------------------------------------------------------------
 * The command line
 * ------------------------------------------------------------------------ */

/* A number in decimal or after 0x in hexadecimal, within [low, high]. */
static int ParseNumber(const char *text, unsigned long low, unsigned long high, unsigned long *value) {
    char *end = NULL;
    int base = (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 16 : 10;
    const char *digits = base == 16 ? text + 2 : text;
    if (*digits < '0' || *digits > (base == 16 ? 'f' : '9')) {
        return -1;
    }
    *value = strtoul(digits, &end, base);
    return (*end == '\0' && *value >= low && *value <= high) ? 0 : -1;
}

typedef struct {
    char text[160]; /* the port as given, for messages and output */
    int isCom;
    char host[64];  /* TCP: the address without brackets */
    char service[8];
    char com[16];   /* COMn */
    unsigned long baud;
} PortChoice;

static int Usage(const char *problem) {
    if (problem != NULL) {
        fprintf(stderr, PROGRAM ": %s\n", problem);
    }
    fprintf(stderr, "usage: " PROGRAM " tcp://ADDRESS[:PORT][?timeout=MS]\n"
                    "       " PROGRAM " COMn[?baud=N&timeout=MS]\n");
    return EXIT_USAGE;
}

/* Parses "name=value&..." after the '?'; message names what is wrong. */
static int ParseOptions(char *query, PortChoice *port, char *message, size_t size) {
    char *option = query;
    while (option != NULL && *option != '\0') {
        char *next = strchr(option, '&');
        char *value = strchr(option, '=');
        unsigned long number = 0;
        if (next != NULL) {
            *next++ = '\0';
        }
        if (value == NULL) {
            snprintf(message, size, "%s: option '%s' has no value", port->text, option);
            return -1;
        }
        *value++ = '\0';
        if (strcmp(option, "timeout") == 0) {
            if (ParseNumber(value, 1, 600000, &number) != 0) {
                snprintf(message, size, "%s: timeout: '%s' is not 1 to 600000 ms", port->text, value);
                return -1;
            }
            g_port.timeout = (DWORD)number;
        } else if (strcmp(option, "baud") == 0 && port->isCom) {
            if (ParseNumber(value, 50, 4000000, &number) != 0) {
                snprintf(message, size, "%s: baud: '%s' is not 50 to 4000000", port->text, value);
                return -1;
            }
            port->baud = number;
        } else {
            snprintf(message, size, "%s: unknown option '%s'", port->text, option);
            return -1;
        }
        option = next;
    }
    return 0;
}

static int ParsePort(const char *text, PortChoice *port, char *message, size_t size) {
    char rest[160];
    char *query;
    unsigned long number = 0;
    memset(port, 0, sizeof *port);
    port->baud = 9600;
    snprintf(port->text, sizeof port->text, "%s", text);
    if (strlen(text) >= sizeof rest) {
        snprintf(message, size, "the port is too long");
        return -1;
    }
    if (_strnicmp(text, "serial:", 7) == 0) {
        text += 7;
    }
    snprintf(rest, sizeof rest, "%s", text);
    query = strchr(rest, '?');
    if (query != NULL) {
        *query++ = '\0';
    }
    if (_strnicmp(rest, "COM", 3) == 0 && ParseNumber(rest + 3, 1, 256, &number) == 0 && rest[3] != '0') {
        port->isCom = 1;
        snprintf(port->com, sizeof port->com, "COM%lu", number);
    } else if (strncmp(rest, "tcp://", 6) == 0) {
        char *host = rest + 6;
        char *colon;
        if (*host == '[') {
            char *close = strchr(host, ']');
            if (close == NULL) {
                snprintf(message, size, "%s: no ']' after the IPv6 address", port->text);
                return -1;
            }
            *close = '\0';
            ++host;
            colon = close[1] == ':' ? close + 1 : NULL;
            if (close[1] != '\0' && colon == NULL) {
                snprintf(message, size, "%s: ':PORT' or nothing must follow ']'", port->text);
                return -1;
            }
        } else {
            colon = strchr(host, ':');
        }
        if (colon != NULL) {
            *colon = '\0';
            if (ParseNumber(colon + 1, 1, 65535, &number) != 0) {
                snprintf(message, size, "%s: the TCP port '%s' is not 1 to 65535", port->text, colon + 1);
                return -1;
            }
        } else {
            number = 9100;
        }
        if (*host == '\0' || strlen(host) >= sizeof port->host) {
            snprintf(message, size, "%s: no address", port->text);
            return -1;
        }
        snprintf(port->host, sizeof port->host, "%s", host);
        snprintf(port->service, sizeof port->service, "%lu", number);
    } else {
        snprintf(message, size, "%s: not a port: tcp://ADDRESS[:PORT] or COMn", port->text);
        return -1;
    }
    return query != NULL ? ParseOptions(query, port, message, size) : 0;
}

/* ------------------------------------------------------------------------
 * Reading
 * ------------------------------------------------------------------------ */

static const char *ResultName(int32_t result) {
    static const struct {
        int32_t code;
        const char *name;
    } names[] = {
        {RESULT_OK, "RESULT_OK"},
        {RESULT_OUT_OF_MEMORY, "RESULT_OUT_OF_MEMORY"},
        {RESULT_COMMUNICATION_ERROR, "RESULT_COMMUNICATION_ERROR"},
        {RESULT_PORT_ERROR, "RESULT_PORT_ERROR"},
        {RESULT_NO_REPLY, "RESULT_NO_REPLY"},
        {RESULT_BAD_REPLY, "RESULT_BAD_REPLY"},
        {RESULT_NULL_ARGUMENT, "RESULT_NULL_ARGUMENT"},
        {RESULT_FAILURE, "RESULT_FAILURE"},
    };
    size_t k;
    for (k = 0; k < sizeof names / sizeof names[0]; ++k) {
        if (names[k].code == result) {
            return names[k].name;
        }
    }
    return "an unknown result";
}

int main(int argc, char **argv) {
    PortChoice choice;
    PortApi api;
    DorvelHandle engine;
    char message[256];
    WSADATA wsa;
    int opened;
    int slot;
    int status = EXIT_READ;

    if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        Usage(NULL);
        return EXIT_READ;
    }
    if (argc != 2) {
        return Usage(argc < 2 ? "no port given" : "one port only");
    }
    if (ParsePort(argv[1], &choice, message, sizeof message) != 0) {
        return Usage(message);
    }

    if (!choice.isCom && WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        fprintf(stderr, PROGRAM ": no Winsock 2.2\n");
        return EXIT_FAILED;
    }
    opened = choice.isCom ? ComOpen(choice.com, (DWORD)choice.baud) : TcpOpen(choice.host, choice.service);
    if (opened != 0) {
        ClosePort();
        if (!choice.isCom) {
            WSACleanup();
        }
        if (opened == -2) {
            snprintf(message, sizeof message, "%s: %s", choice.text, g_port.error);
            return Usage(message);
        }
        fprintf(stderr, PROGRAM ": %s: %s\n", choice.text, g_port.error);
        return EXIT_FAILED;
    }

    /* The port table: Usable, then the three functions; the other entries
     * are the host's own and stay untouched. */
    memset(&api, 0, sizeof api);
    api.Usable = 1;
    api.Receive = choice.isCom ? ComReceive : TcpReceive;
    api.Send = choice.isCom ? ComSend : TcpSend;
    api.BeforeSend = choice.isCom ? ComBeforeSend : TcpBeforeSend;

    engine = Initialize(&api);
    if (engine == NULL) {
        fprintf(stderr, PROGRAM ": no memory for an engine\n");
        status = EXIT_FAILED;
    }
    /* One slot at a time, so that each line tells what happened to it. */
    for (slot = 0; engine != NULL && slot < 8; ++slot) {
        BuzzerSetting setting;
        int32_t result;
        memset(&setting, 0, sizeof setting);
        setting.Flags = (uint8_t)(1u << slot);
        g_port.error[0] = '\0';
        result = GetBuzzerSetting(engine, &setting);
        if (result == RESULT_OK) {
            printf("%s: slot %d  setting %d  value %u\n", choice.text, slot, 119 + slot,
                   (unsigned)setting.Value[slot]);
        } else {
            printf("%s: slot %d  setting %d  not read: %s (%ld)%s%s\n", choice.text, slot, 119 + slot,
                   ResultName(result), (long)result, g_port.error[0] != '\0' ? ": " : "", g_port.error);
            status = EXIT_FAILED;
        }
    }
    Finalize(&engine);

    ClosePort();
    if (!choice.isCom) {
        WSACleanup();
    }
    return status;
}

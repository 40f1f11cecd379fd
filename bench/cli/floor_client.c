/* dorvel-floor-client: the least a host can do for a get, a set and a ring
 * over TCP. It sends exactly the bytes dorvel sends, in the same order and
 * with one write per command, and waits for the same replies, with nothing
 * around them: no library, no C++ runtime, no option parser, no thread.
 * bench/cli/floor.sh times dorvel against it.
 *
 *   dorvel-floor-client PORT get                     all eight slots
 *   dorvel-floor-client PORT set SLOT=VALUE...       e.g. 0=7 3=32
 *   dorvel-floor-client PORT ring FIRST SECOND       two bytes, decimal
 *
 * As dorvel does, a get reads each slot with a value request of its own; a
 * set writes, then reads every written slot back, in slot order; a ring first
 * reads slot 0 to see that the printer answers, then sends the ring. It
 * connects to 127.0.0.1:PORT and prints what dorvel prints for the same
 * command on --port tcp://127.0.0.1:PORT, each line led by that port. Exit
 * status 0 when the printer answered as expected, 1 when not, 2 for a bad
 * command line. */
#define _GNU_SOURCE /* memmem */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "floor_reply.h"

enum { kReplyTimeoutMs = 2000 };

static const uint8_t kPrinterControl20[11] = {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00};
static const uint8_t kModeEnter[8] = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
static const uint8_t kModeExit[9] = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};

static int SendAll(int fd, const uint8_t *data, size_t count) {
    while (count > 0) {
        const ssize_t put = send(fd, data, count, MSG_NOSIGNAL);
        if (put <= 0) {
            return 0;
        }
        data += put;
        count -= (size_t)put;
    }
    return 1;
}

/* Reads one reply: until its 00 terminator, 128 bytes, or 2 s of silence.
 * Returns the number of bytes read, 0 on a closed or silent line. */
static size_t ReadReply(int fd, uint8_t *reply) {
    size_t count = 0;
    while (count < kReplyCapacity) {
        struct pollfd entry = {fd, POLLIN, 0};
        if (poll(&entry, 1, kReplyTimeoutMs) <= 0) {
            return 0;
        }
        const ssize_t got = recv(fd, reply + count, kReplyCapacity - count, 0);
        if (got <= 0) {
            return 0;
        }
        count += (size_t)got;
        if (reply[count - 1] == 0x00) {
            break;
        }
    }
    return count;
}

/* The port as dorvel names it at the head of each line. */
static char port_name[32];

/* Reads one slot with a value request of its own, as dorvel does. Returns
 * its value, or -1 when the printer gave none. */
static long ReadSlot(int fd, int slot) {
    const int setting = kFirstSetting + slot;
    const uint8_t request[7] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, (uint8_t)setting};
    uint8_t reply[kReplyCapacity];
    if (!SendAll(fd, request, sizeof request)) {
        return -1;
    }
    const long value = ValueOf(reply, ReadReply(fd, reply), setting);
    if (value < 0) {
        fprintf(stderr, "dorvel-floor-client: no value for setting %d\n", setting);
    }
    return value;
}

static int Get(int fd) {
    for (int slot = 0; slot < kSlots; ++slot) {
        const long value = ReadSlot(fd, slot);
        if (value < 0) {
            return 1;
        }
        printf("%s: slot %d  setting %d  value %ld\n", port_name, slot, kFirstSetting + slot, value);
    }
    return 0;
}

static int Set(int fd, int argc, char **argv) {
    long values[kSlots];
    int flagged[kSlots] = {0};
    uint8_t command[6 + 3 * kSlots] = {0x1D, 0x28, 0x45, 0x00, 0x00, 0x05};
    size_t length = 6;
    for (int i = 0; i < argc; ++i) {
        int slot = -1;
        long value = -1;
        int used = 0;
        if (sscanf(argv[i], "%d=%ld%n", &slot, &value, &used) != 2 || argv[i][used] != '\0' || slot < 0 ||
            slot >= kSlots || value < 0 || value > 65535) {
            fprintf(stderr, "dorvel-floor-client: bad assignment %s\n", argv[i]);
            return 2;
        }
        flagged[slot] = 1;
        values[slot] = value;
    }
    /* Records in slot order, as the library appends them. */
    for (int slot = 0; slot < kSlots; ++slot) {
        if (flagged[slot]) {
            command[length++] = (uint8_t)(kFirstSetting + slot);
            command[length++] = (uint8_t)(values[slot] & 0xFF);
            command[length++] = (uint8_t)(values[slot] >> 8);
        }
    }
    if (length == 6) {
        return 2;
    }
    command[3] = (uint8_t)(length - 5);
    uint8_t reply[kReplyCapacity];
    if (!SendAll(fd, kPrinterControl20, sizeof kPrinterControl20) || !SendAll(fd, kModeEnter, sizeof kModeEnter)) {
        return 1;
    }
    const size_t count = ReadReply(fd, reply);
    if (memmem(reply, count, "\x37\x20\x00", 3) == NULL) {
        fprintf(stderr, "dorvel-floor-client: no mode-enter acknowledgement\n");
        return 1;
    }
    if (!SendAll(fd, command, length) || !SendAll(fd, kModeExit, sizeof kModeExit)) {
        return 1;
    }
    /* The read-back of every written slot, in slot order; as dorvel does,
     * a wrong value does not stop the others, a printer that gave none
     * does. */
    int status = 0;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!flagged[slot]) {
            continue;
        }
        const long read = ReadSlot(fd, slot);
        if (read < 0) {
            return 1;
        }
        if (read != values[slot]) {
            fprintf(stderr, "dorvel-floor-client: slot %d wrote %ld, read back %ld\n", slot, values[slot], read);
            status = 1;
            continue;
        }
        printf("%s: slot %d  setting %d  value %ld  verified\n", port_name, slot, kFirstSetting + slot, read);
    }
    return status;
}

static int Ring(int fd, int first, int second) {
    const uint8_t ring[8] = {0x1B, 0x28, 0x41, 0x03, 0x00, 0x61, (uint8_t)first, (uint8_t)second};
    if (ReadSlot(fd, 0) < 0) {
        return 1; /* the printer does not answer: no ring */
    }
    if (!SendAll(fd, kPrinterControl20, sizeof kPrinterControl20) || !SendAll(fd, ring, sizeof ring) ||
        !SendAll(fd, kPrinterControl20, sizeof kPrinterControl20)) {
        return 1;
    }
    printf("%s: ring command sent (first 0x%02X, second 0x%02X)\n", port_name, (unsigned)first, (unsigned)second);
    return 0;
}

static int Byte(const char *text) {
    char *end = NULL;
    const long value = strtol(text, &end, 10);
    return (*text == '\0' || *end != '\0' || value < 0 || value > 255) ? -1 : (int)value;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: dorvel-floor-client PORT get | set SLOT=VALUE... | ring FIRST SECOND\n");
        return 2;
    }
    const long port = strtol(argv[1], NULL, 10);
    const char *command = argv[2];
    int first = 0;
    int second = 0;
    if (port <= 0 || port > 65535 || (strcmp(command, "get") != 0 && strcmp(command, "set") != 0 &&
                                      strcmp(command, "ring") != 0)) {
        fprintf(stderr, "dorvel-floor-client: bad port or command\n");
        return 2;
    }
    if (strcmp(command, "ring") == 0 && (argc != 5 || (first = Byte(argv[3])) < 0 || (second = Byte(argv[4])) < 0)) {
        fprintf(stderr, "dorvel-floor-client: ring takes two bytes, 0 to 255\n");
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, (const struct sockaddr *)&address, sizeof address) != 0) {
        fprintf(stderr, "dorvel-floor-client: cannot connect to 127.0.0.1:%ld\n", port);
        return 1;
    }
    snprintf(port_name, sizeof port_name, "tcp://127.0.0.1:%ld", port);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int status;
    if (strcmp(command, "get") == 0) {
        status = Get(fd);
    } else if (strcmp(command, "set") == 0) {
        status = Set(fd, argc - 3, argv + 3);
    } else {
        status = Ring(fd, first, second);
    }
    close(fd);
    return status;
}

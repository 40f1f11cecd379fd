/* dorvel-fleet-floor-client: the least a host can do for a get of many
 * printers at once over TCP, the floor that fleet_get.sh sets beside dorvel.
 * Each printer is a connection that sends the eight value requests dorvel
 * sends for a get, one at a time, each once the reply before it has come;
 * the connections are shared among one thread a core, each around an epoll
 * set of its own, and nothing else is done: no library, no C++ runtime, no
 * option parser, no timer but the reply timeout.
 *
 *   dorvel-fleet-floor-client [--progress X] [--timeout MS] [--jobs N] --port tcp://127.0.0.1:PORT... get
 *
 * It takes dorvel's command line for a get, so that fleet_get.sh can run it
 * in dorvel's place (--progress and --jobs are read and ignored), and prints
 * what dorvel prints, printer by printer in the order given. Exit status 0
 * when every printer answered every request, 1 when one did not, 2 for a bad
 * command line. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "floor_reply.h"

enum { kEventsAtOnce = 256 };

struct Printer {
    const char *name; /* tcp://127.0.0.1:PORT, as given */
    uint16_t port;
    int fd;
    int connected;     /* the connection is made and the first request sent */
    int slot;          /* the slot whose reply is awaited */
    size_t got;        /* bytes of that reply so far */
    uint8_t reply[kReplyCapacity];
    long values[kSlots];
    int failed;
};

struct Share {
    struct Printer *printers;
    size_t first, count; /* printers[first] to printers[first + count - 1] */
    int timeoutMs;
};

static int SendRequest(struct Printer *printer) {
    const uint8_t request[7] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, (uint8_t)(kFirstSetting + printer->slot)};
    printer->got = 0;
    return send(printer->fd, request, sizeof request, MSG_NOSIGNAL) == (ssize_t)sizeof request;
}

static void Fail(int epoll, struct Printer *printer, size_t *open) {
    printer->failed = 1;
    epoll_ctl(epoll, EPOLL_CTL_DEL, printer->fd, NULL);
    close(printer->fd);
    printer->fd = -1;
    --*open;
}

/* Reads what came for printer; on a whole reply, takes its value and sends
 * the next request, or closes the connection after the last. */
static void OnReadable(int epoll, struct Printer *printer, size_t *open) {
    const ssize_t got = recv(printer->fd, printer->reply + printer->got, kReplyCapacity - printer->got, 0);
    if (got <= 0) {
        if (got < 0 && errno == EAGAIN) {
            return;
        }
        Fail(epoll, printer, open);
        return;
    }
    printer->got += (size_t)got;
    if (printer->reply[printer->got - 1] != 0x00) {
        if (printer->got == kReplyCapacity) {
            Fail(epoll, printer, open);
        }
        return;
    }
    printer->values[printer->slot] = ValueOf(printer->reply, printer->got, kFirstSetting + printer->slot);
    if (printer->values[printer->slot] < 0) {
        Fail(epoll, printer, open);
        return;
    }
    if (++printer->slot == kSlots) {
        epoll_ctl(epoll, EPOLL_CTL_DEL, printer->fd, NULL);
        close(printer->fd);
        printer->fd = -1;
        --*open;
        return;
    }
    if (!SendRequest(printer)) {
        Fail(epoll, printer, open);
    }
}

static void *RunShare(void *argument) {
    const struct Share *share = argument;
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    size_t open = 0;
    if (epoll < 0) {
        for (size_t i = 0; i < share->count; ++i) {
            share->printers[share->first + i].failed = 1;
        }
        return NULL;
    }
    for (size_t i = 0; i < share->count; ++i) {
        struct Printer *printer = &share->printers[share->first + i];
        struct sockaddr_in address;
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons(printer->port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        printer->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (printer->fd < 0 ||
            (connect(printer->fd, (struct sockaddr *)&address, sizeof address) != 0 && errno != EINPROGRESS)) {
            printer->failed = 1;
            if (printer->fd >= 0) {
                close(printer->fd);
                printer->fd = -1;
            }
            continue;
        }
        const int one = 1;
        setsockopt(printer->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        /* Writable once connected: the first request goes then. */
        struct epoll_event watch = {EPOLLOUT, {.ptr = printer}};
        ++open;
        if (epoll_ctl(epoll, EPOLL_CTL_ADD, printer->fd, &watch) != 0) {
            Fail(epoll, printer, &open);
        }
    }
    struct epoll_event events[kEventsAtOnce];
    while (open > 0) {
        const int ready = epoll_wait(epoll, events, kEventsAtOnce, share->timeoutMs);
        if (ready == 0) {
            break; /* no reply within the timeout: the printers still open fail */
        }
        for (int i = 0; i < ready; ++i) {
            struct Printer *printer = events[i].data.ptr;
            if (printer->connected) {
                OnReadable(epoll, printer, &open);
                continue;
            }
            struct epoll_event watch = {EPOLLIN, {.ptr = printer}};
            int failure = 0;
            socklen_t length = sizeof failure;
            printer->connected = 1;
            if ((events[i].events & (EPOLLERR | EPOLLHUP)) != 0 ||
                getsockopt(printer->fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0 ||
                epoll_ctl(epoll, EPOLL_CTL_MOD, printer->fd, &watch) != 0 || !SendRequest(printer)) {
                Fail(epoll, printer, &open);
            }
        }
    }
    for (size_t i = 0; i < share->count; ++i) {
        struct Printer *printer = &share->printers[share->first + i];
        if (printer->fd >= 0) {
            printer->failed = 1;
            close(printer->fd);
        }
    }
    close(epoll);
    return NULL;
}

static int Usage(void) {
    fprintf(stderr, "usage: dorvel-fleet-floor-client [--progress X] [--timeout MS] [--jobs N] "
                    "--port tcp://127.0.0.1:PORT... get\n");
    return 2;
}

/* Reads the command line into printers (room for argc) and runs them. */
static int Run(int argc, char **argv, struct Printer *printers) {
    size_t count = 0;
    int timeoutMs = 2000;
    if (argc < 2 || strcmp(argv[argc - 1], "get") != 0) {
        return Usage();
    }
    for (int i = 1; i < argc - 1; i += 2) {
        if (i + 1 >= argc - 1) {
            return Usage();
        }
        if (strcmp(argv[i], "--port") == 0) {
            unsigned port = 0;
            int used = 0;
            if (sscanf(argv[i + 1], "tcp://127.0.0.1:%u%n", &port, &used) != 1 || argv[i + 1][used] != '\0' ||
                port == 0 || port > 65535) {
                return Usage();
            }
            printers[count].name = argv[i + 1];
            printers[count].port = (uint16_t)port;
            printers[count].fd = -1;
            ++count;
        } else if (strcmp(argv[i], "--timeout") == 0) {
            timeoutMs = atoi(argv[i + 1]);
        } else if (strcmp(argv[i], "--progress") != 0 && strcmp(argv[i], "--jobs") != 0) {
            return Usage();
        }
    }
    if (count == 0) {
        return Usage();
    }
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    size_t threads = cores > 0 ? (size_t)cores : 1;
    if (threads > count) {
        threads = count;
    }
    struct Share shares[threads];
    pthread_t started[threads];
    for (size_t i = 0, first = 0; i < threads; ++i) {
        shares[i].printers = printers;
        shares[i].first = first;
        shares[i].count = count / threads + (i < count % threads ? 1 : 0);
        shares[i].timeoutMs = timeoutMs;
        first += shares[i].count;
    }
    size_t running = 1;
    while (running < threads && pthread_create(&started[running], NULL, RunShare, &shares[running]) == 0) {
        ++running;
    }
    for (size_t i = running; i < threads; ++i) {
        RunShare(&shares[i]); /* no thread to be had: on this one, after the others */
    }
    RunShare(&shares[0]);
    for (size_t i = 1; i < running; ++i) {
        pthread_join(started[i], NULL);
    }
    int status = 0;
    for (size_t i = 0; i < count; ++i) {
        if (printers[i].failed) {
            fprintf(stderr, "dorvel-fleet-floor-client: %s: no value for every slot\n", printers[i].name);
            status = 1;
            continue;
        }
        for (int slot = 0; slot < kSlots; ++slot) {
            printf("%s: slot %d  setting %d  value %ld\n", printers[i].name, slot, kFirstSetting + slot,
                   printers[i].values[slot]);
        }
    }
    return status;
}

int main(int argc, char **argv) {
    struct Printer *printers = calloc((size_t)argc, sizeof *printers);
    if (printers == NULL) {
        return 1;
    }
    const int status = Run(argc, argv, printers);
    free(printers);
    return status;
}

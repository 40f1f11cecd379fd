/**
 * @file dorvel_port.h
 * @brief Ports by URI for hosts of libDorvel: open a printer's line, hand its
 *        PortApi to Initialize, close it.
 *
 * libDorvelPort holds the ports of the dorvel command-line host as a C
 * library: the built-in simulated printer, TCP, serial lines and USB
 * printer-class devices, each with the reply gathering the library expects
 * from a port (a reply ends at its 00 terminator, after an idle gap, or when
 * the timeout runs out).
 *
 * @code
 * DorvelPort *port = NULL;
 * if (dorvel_port_open("tcp://192.0.2.10", NULL, &port) != DORVEL_PORT_OK) {
 *     fprintf(stderr, "%s\n", dorvel_port_last_error());
 *     return 1;
 * }
 * DorvelHandle engine = Initialize(dorvel_port_api(port));
 * ...
 * Finalize(&engine);
 * dorvel_port_close(port);
 * @endcode
 *
 * @section port_uris Port URIs
 *
 *   sim                 the built-in simulated printer, values kept in the
 *                       default state file ($XDG_STATE_HOME/dorvel/sim-state,
 *                       or ~/.local/state/dorvel/sim-state, the home being
 *                       HOME, else the password database's; with neither,
 *                       DORVEL_PORT_ERR_STATE)
 *   sim:FILE            the built-in simulated printer, values kept in FILE
 *   tcp://HOST[:PORT]   a networked printer; port 9100 unless given; an IPv6
 *                       address in brackets
 *   serial:PATH         a serial line; also a bare /dev/tty* path (and any
 *                       /dev path that is not a USB printer device)
 *   usblp:PATH          a USB printer-class device; also /dev/usb/lp*, /dev/usblp*
 *
 * Each form takes line options in a query after '?', joined by '&', each
 * NAME=VALUE; numbers are decimal or hexadecimal after 0x:
 *
 *   timeout=MS          every wait (name lookup and connection together, each
 *                       reply); 1 to 600000, default 2000
 *   gap=MS              the quiet time that ends a reply without its
 *                       terminator; 0 to 10000; default four character times
 *                       on serial, 5 on TCP, 20 on USB
 *   baud=N (50 to 4000000, default 9600), data-bits=N (5 to 8, default 8),
 *   parity=none|odd|even|mark|space, stop-bits=1|2,
 *   flow=none|xonxoff|rtscts|dtrdsr        serial lines only
 *   fault=NAME (repeatable: no-reply, other-setting, garbled, busy,
 *   ignore-writes), fault-setting=N (0 to 255), reply-delay=MS (0 to 60000),
 *   split-reply=N (0 to 128), clamp-writes=MAX (0 to 65535)
 *                                          the built-in simulator only
 *
 * as in serial:/dev/ttyUSB0?baud=19200&parity=even&flow=rtscts or
 * tcp://192.0.2.10?timeout=500. An option of the query wins over the same
 * option of the DorvelPortOptions record. An unknown option, or one that does
 * not apply to the port's kind, is refused (DORVEL_PORT_ERR_ARGUMENT). So is,
 * before it is opened, the PATH of a serial or USB port that is no device of
 * its kind (a terminal as sysfs names it, a character device whose USB
 * interface is of the printer class; a pseudo-terminal passes for either):
 * a regular file, a directory, /dev/null.
 * dorvel_port_option() lists the options with their ranges, words and
 * defaults, for a host that offers them in a form or checks them itself.
 *
 * @section port_targets Checking a URI before opening it
 *
 * dorvel_port_parse() reads and checks a URI as dorvel_port_open() would,
 * opening nothing, and tells what it names: its kind, its device, state file
 * or host, the line settings in effect, and its identity, the text two URIs
 * share when they name the same printer (a host spelt 127.1 and 127.0.0.1,
 * a device through a link). It also takes a host's own default options, in
 * a query's form, under the URI's own query, and the state file of a plain
 * sim. dorvel_port_open_target() then opens what was checked:
 *
 * @code
 * DorvelPortTarget *target = NULL;
 * if (dorvel_port_parse(uri, "timeout=500&baud=19200", NULL, NULL, &target) != DORVEL_PORT_OK) {
 *     fprintf(stderr, "%s\n", dorvel_port_last_error());    // nothing was opened
 *     return 2;
 * }
 * DorvelPort *port = NULL;
 * int32_t code = dorvel_port_open_target(target, &port);
 * dorvel_port_free_target(target);
 * @endcode
 *
 * dorvel_port_list_devices() lists the serial lines and USB printer-class
 * devices of the machine, or describes those that targets name, opening
 * none.
 *
 * @section port_codes Return codes and messages
 *
 * Every function that returns int32_t returns DORVEL_PORT_OK (0) or a
 * negative DORVEL_PORT_ERR_* code. After a failure, dorvel_port_last_error()
 * gives a message naming what failed (the path, the host, the OS's reason);
 * it describes the last failed call of the calling thread. The library words
 * no advice: the host says what to try.
 *
 * @section port_threads Threads
 *
 * Any number of ports may be open at once, each with function addresses of
 * its own in its PortApi (the table carries no context pointer), up to
 * dorvel_port_max_open(). A port is used by one engine, one call at a time,
 * on any thread. Different ports are independent. dorvel_port_last_error()
 * is per thread. A target or a device list may be read by any thread;
 * dorvel_port_set_stop_check() and dorvel_port_set_wait() are for the
 * whole process.
 */
#ifndef DORVEL_PORT_H
#define DORVEL_PORT_H

#include <stddef.h>
#include <stdint.h>

#include "dorvel.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(DORVEL_PORT_BUILDING_LIBRARY) && defined(__GNUC__) && !defined(_WIN32)
/* (Windows: the exports are those of the DLL's .def.) */
/** Marks the library's exported functions. */
#define DORVEL_PORT_API __attribute__((visibility("default")))
#else
/** Marks the library's exported functions. */
#define DORVEL_PORT_API
#endif

/** An open port. Opaque; made by dorvel_port_open, ended by dorvel_port_close. */
typedef struct DorvelPort DorvelPort;

/** @name Return codes */
/**@{*/
#define DORVEL_PORT_OK 0                 /**< Success. */
#define DORVEL_PORT_ERR_ARGUMENT (-1)    /**< A bad URI, option or argument; nothing was opened. */
#define DORVEL_PORT_ERR_NOT_FOUND (-2)   /**< No such device or file, or a host name that does not resolve. */
#define DORVEL_PORT_ERR_BUSY (-3)        /**< The device, or the simulator's state file, is in use by another. */
#define DORVEL_PORT_ERR_REFUSED (-4)     /**< The connection was refused. */
#define DORVEL_PORT_ERR_TIMEOUT (-5)     /**< The name lookup or the connection took longer than the timeout. */
#define DORVEL_PORT_ERR_PERMISSION (-6)  /**< The device or the state file may not be opened by this user. */
#define DORVEL_PORT_ERR_STATE (-7)       /**< The simulator's state file cannot be read, is damaged, is not a
                                              regular file, or could not be saved. */
#define DORVEL_PORT_ERR_MEMORY (-8)      /**< Out of memory. */
#define DORVEL_PORT_ERR_LIMIT (-9)       /**< No more ports can be open at once in this process. */
#define DORVEL_PORT_ERR_IO (-10)         /**< Another failure of the system; the message says which. */
/**@}*/

/** @name Kinds of port */
/**@{*/
#define DORVEL_PORT_KIND_SIM 0     /**< The built-in simulated printer: sim, sim:FILE. */
#define DORVEL_PORT_KIND_TCP 1     /**< A networked printer: tcp://HOST[:PORT]. */
#define DORVEL_PORT_KIND_SERIAL 2  /**< A serial line: serial:PATH, /dev/tty*. */
#define DORVEL_PORT_KIND_USBLP 3   /**< A USB printer-class device: usblp:PATH, /dev/usb/lp*. */
/**@}*/

/** Which way bytes went, for a trace callback. */
#define DORVEL_PORT_TRACE_SEND 0    /**< Bytes the library sent (Send). */
#define DORVEL_PORT_TRACE_RECEIVE 1 /**< Bytes the printer sent back (Receive). */

/**
 * Called for every Send and Receive on a port whose options name it, on the
 * thread that made the call.
 *
 * @param user       the options' trace_user
 * @param direction  DORVEL_PORT_TRACE_SEND or DORVEL_PORT_TRACE_RECEIVE
 * @param bytes      the bytes that went (may be null when count is 0)
 * @param count      how many
 * @param status     the port status the call returned (see dorvel.h)
 * @param elapsed_ms milliseconds since the port was opened
 */
typedef void (*DorvelPortTraceFn)(void *user, int32_t direction, const uint8_t *bytes, uint32_t count,
                                  uint32_t status, double elapsed_ms);

/**
 * Options for dorvel_port_open. Start from dorvel_port_options_init, then set
 * what differs; a null pointer means the defaults.
 */
typedef struct DorvelPortOptions {
    uint32_t size;            /**< sizeof(DorvelPortOptions): set by dorvel_port_options_init. */
    int32_t timeout_ms;       /**< Every wait, 1 to 600000; default 2000. */
    int32_t gap_ms;           /**< Quiet time that ends a reply without terminator; -1 (default): chosen
                                   for the line. */
    DorvelPortTraceFn trace;  /**< Called for every Send and Receive; null (default): none. */
    void *trace_user;         /**< Passed to trace. */
} DorvelPortOptions;

/**
 * Fills options with the defaults.
 *
 * @param[out] options the record to fill; nothing happens when null
 */
DORVEL_PORT_API void dorvel_port_options_init(DorvelPortOptions *options);

/**
 * Opens the port a URI names (see @ref port_uris).
 *
 * @param[in]  uri     the port's URI, UTF-8, not null
 * @param[in]  options line options and the trace callback; null for the defaults
 * @param[out] port    the open port on success, null on failure; not null
 * @return DORVEL_PORT_OK, or a DORVEL_PORT_ERR_* code with dorvel_port_last_error() saying why
 */
DORVEL_PORT_API int32_t dorvel_port_open(const char *uri, const DorvelPortOptions *options, DorvelPort **port);

/**
 * The port table of an open port, to hand to Initialize. It stays valid, and
 * at the same address, until dorvel_port_close.
 *
 * @param[in] port an open port
 * @return its table; null when port is null
 */
DORVEL_PORT_API const PortApi *dorvel_port_api(DorvelPort *port);

/**
 * Closes the line and frees the port; the built-in simulator saves its
 * values first (when one changed). Finalize the engine that uses the port
 * before closing it. The port is gone afterwards, whatever the result.
 *
 * @param[in] port an open port, or null (nothing happens)
 * @return DORVEL_PORT_OK, or the code of a failure to save or close (the
 *         simulator's values are then lost: DORVEL_PORT_ERR_STATE)
 */
DORVEL_PORT_API int32_t dorvel_port_close(DorvelPort *port);

/**
 * The message of the calling thread's last failed call: what failed and why.
 * Valid until the thread's next call into the library.
 *
 * @return a UTF-8 text, empty when no call failed yet; never null
 */
DORVEL_PORT_API const char *dorvel_port_last_error(void);

/**
 * The name of a return code, as "DORVEL_PORT_ERR_REFUSED".
 *
 * @param code a return code
 * @return its name, or "DORVEL_PORT_ERR_UNKNOWN"; never null
 */
DORVEL_PORT_API const char *dorvel_port_code_name(int32_t code);

/**
 * The library's version, as "1.3.0".
 *
 * @return a text; never null
 */
DORVEL_PORT_API const char *dorvel_port_version(void);

/**
 * One option of a port URI's query (see @ref port_uris), as
 * dorvel_port_option() gives it.
 */
typedef struct DorvelPortOption {
    const char *name;       /**< As the query writes it: "timeout", "data-bits", "fault", ... */
    uint32_t kinds;         /**< The kinds of port that take it: bit (1 << DORVEL_PORT_KIND_...) of each. */
    const char *words;      /**< The words it takes, joined by '|', as "none|odd|even|mark|space"; null when it
                                 takes a number. */
    uint32_t min;           /**< A number's least value (0 for words). */
    uint32_t max;           /**< A number's greatest value (0 for words). */
    const char *fallback;   /**< Its value when nothing names it, as a query writes it ("2000", "none"); null
                                 when it has none, or when one is chosen for the line (gap). */
    int32_t repeatable;     /**< Non-zero when a query may name it more than once, each naming one more (fault). */
} DorvelPortOption;

/**
 * The options a port URI's query takes, one by one, in the order that
 * @ref port_uris lists them (timeout, gap, baud, data-bits, parity,
 * stop-bits, flow, then the built-in simulator's).
 *
 * @param index 0 for the first option
 * @return the option, valid as long as the library is loaded; null when
 *         index is past the last one
 */
DORVEL_PORT_API const DorvelPortOption *dorvel_port_option(uint32_t index);

/**
 * What a URI names, as dorvel_port_parse() read it. Every text is UTF-8,
 * never null, and lives as long as the record.
 */
typedef struct DorvelPortTarget {
    const char *uri;        /**< The URI, as given. */
    int32_t kind;           /**< DORVEL_PORT_KIND_SIM, _TCP, _SERIAL or _USBLP. */
    const char *path;       /**< sim: the state file (for a plain sim, the one it keeps its values in);
                                 serial, usblp: the device; tcp: empty. */
    const char *host;       /**< tcp: the host as the URI writes it, without brackets; otherwise empty. */
    uint32_t tcp_port;      /**< tcp: the port; otherwise 0. */
    const char *identity;   /**< What no two ports of one host should share, as text for messages:
                                 "printer 127.0.0.1 port 9100" (a numeric host in the one spelling of its
                                 address, in whatever form inet_aton takes it; a name in lower case),
                                 "device /dev/ttyS0", "state file /home/ann/state" (links resolved).
                                 Two URIs name the same printer when their identities are equal. */
    int32_t timeout_ms;     /**< The timeout in effect. */
    int32_t gap_ms;         /**< The gap in effect, chosen for the line when no option names it; -1 for the
                                 built-in simulator, which takes none. */
    int32_t baud;           /**< serial: the baud rate in effect; otherwise 0. */
} DorvelPortTarget;

/**
 * Reads and checks a URI and its options, as dorvel_port_open() does, and
 * says what it names; nothing is opened, looked up or locked.
 *
 * @param[in]  uri       the port's URI, UTF-8, not null
 * @param[in]  defaults  the host's line options for every port, in a query's
 *                       form ("timeout=500&baud=19200"); null or empty for
 *                       none. Each is checked as a query's is; one that
 *                       does not apply to the URI's kind is let go, and one
 *                       the URI's query names takes the query's value (for
 *                       fault, the query's faults in place of these). They
 *                       win over the options record's timeout and gap.
 * @param[in]  sim_state the state file of a plain "sim"; null for the
 *                       default (see @ref port_uris)
 * @param[in]  options   the timeout, the gap and the trace callback of the
 *                       port that dorvel_port_open_target() opens; null for
 *                       the defaults
 * @param[out] target    what the URI names on success, null on failure; not null.
 *                       Free it with dorvel_port_free_target().
 * @return DORVEL_PORT_OK, DORVEL_PORT_ERR_ARGUMENT for a bad URI, default
 *         option or options record, or DORVEL_PORT_ERR_MEMORY, with
 *         dorvel_port_last_error() saying why (a bad URI's message starts
 *         with the URI and ": ")
 */
DORVEL_PORT_API int32_t dorvel_port_parse(const char *uri, const char *defaults, const char *sim_state,
                                          const DorvelPortOptions *options, DorvelPortTarget **target);

/**
 * Opens the port a target names, with the options it was read with; the
 * same as dorvel_port_open() on its URI.
 *
 * @param[in]  target a target of dorvel_port_parse(); it may be freed once
 *                    the port is open
 * @param[out] port   the open port on success, null on failure; not null
 * @return DORVEL_PORT_OK, or a DORVEL_PORT_ERR_* code with
 *         dorvel_port_last_error() saying why
 */
DORVEL_PORT_API int32_t dorvel_port_open_target(const DorvelPortTarget *target, DorvelPort **port);

/**
 * Frees a target of dorvel_port_parse().
 *
 * @param[in] target the target, or null (nothing happens)
 */
DORVEL_PORT_API void dorvel_port_free_target(DorvelPortTarget *target);

/**
 * The most ports that can be open at once in this process (the slots of
 * its pool of port functions); dorvel_port_open() beyond them fails with
 * DORVEL_PORT_ERR_LIMIT.
 *
 * @return the number
 */
DORVEL_PORT_API uint32_t dorvel_port_max_open(void);

/**
 * Asks the ports' own waits to end early: the name lookup of a TCP port
 * calls check about every 50 ms, its connection whenever a signal
 * interrupts the wait, and each gives up (DORVEL_PORT_ERR_TIMEOUT, "...
 * was interrupted") once it returns non-zero. The replies' waits are the library's and are not cut short. For
 * the whole process, as a host that holds a signal until the call under
 * way has returned would set it once.
 *
 * @param check called on the thread that waits, so it must be thread-safe
 *              (an atomic load); null: no wait ends early
 */
DORVEL_PORT_API void dorvel_port_set_stop_check(int (*check)(void));

/**
 * Routes the ports' waits on a descriptor through the host's own wait: a
 * host that runs many ports on a few threads, switching between them while
 * they wait, parks the caller until the descriptor is ready or the time is
 * up, and runs other ports meanwhile. Every wait of a TCP port, a serial
 * line or a USB printer-class device (its connection, its replies, a line
 * that takes no more bytes) goes through it; the name lookup of a host
 * that is no address, and the built-in simulator's state file, do not.
 * For the whole process. POSIX only: the Windows library waits on handles
 * and sockets in its own ways and never calls it.
 *
 * @param wait called as wait(fd, events, timeout_ms) in place of poll() on
 *             one descriptor, on the thread that waits, so it must be
 *             thread-safe: events is POLLIN or POLLOUT, timeout_ms at least
 *             1 (a look that must not wait is a poll() of its own). Returns
 *             poll()'s revents (> 0) once the descriptor is ready or has
 *             hung up, 0 once timeout_ms have passed, or -1 with errno set
 *             (EINTR: the port waits on for the time that is left). Null:
 *             poll() (the default).
 */
DORVEL_PORT_API void dorvel_port_set_wait(int (*wait)(int fd, short events, int timeout_ms));

/** A serial line or USB printer-class device, as dorvel_port_list_devices() describes it. */
typedef struct DorvelPortDevice {
    const char *path;          /**< The device. */
    int32_t kind;              /**< DORVEL_PORT_KIND_SERIAL or DORVEL_PORT_KIND_USBLP. */
    int32_t present;           /**< Non-zero when a device of its kind is at the path. */
    const char *missing;       /**< Why nothing is there (the system's reason); empty when something is. */
    const char *description;   /**< What the system calls it; each text below is empty when not known. */
    const char *usb_vendor;    /**< The USB vendor id, four lower-case hex digits, as "0403". */
    const char *usb_product;   /**< The USB product id, four lower-case hex digits. */
    const char *manufacturer;  /**< The USB manufacturer's string. */
    const char *product;       /**< The USB product's string. */
    const char *serial_number; /**< The USB serial number's string. */
    const char *other_kind;    /**< Not present, but something else is there: what ("a regular file",
                                    "a directory", "a terminal"); empty otherwise. */
} DorvelPortDevice;

/** The devices of dorvel_port_list_devices(). */
typedef struct DorvelPortDeviceList {
    uint32_t count;                          /**< How many. */
    const DorvelPortDevice *const *devices;  /**< Each device, count of them. */
    const char *note;                        /**< Why the serial ports are known only from what the system
                                                  tells (libserialport could not be loaded); empty when it was. */
} DorvelPortDeviceList;

/**
 * Lists devices, opening none: with no targets, every serial line and USB
 * printer-class device present, sorted by path; else the device of each
 * target, in their order, present or not.
 *
 * @param[in]  targets targets of dorvel_port_parse() naming serial lines or
 *                     USB printer devices; null when count is 0
 * @param[in]  count   how many
 * @param[out] list    the devices on success, null on failure; not null.
 *                     Free it with dorvel_port_free_devices().
 * @return DORVEL_PORT_OK, DORVEL_PORT_ERR_ARGUMENT when a target names no
 *         device (sim, tcp), or DORVEL_PORT_ERR_MEMORY
 */
DORVEL_PORT_API int32_t dorvel_port_list_devices(const DorvelPortTarget *const *targets, uint32_t count,
                                                 DorvelPortDeviceList **list);

/**
 * Frees a list of dorvel_port_list_devices().
 *
 * @param[in] list the list, or null (nothing happens)
 */
DORVEL_PORT_API void dorvel_port_free_devices(DorvelPortDeviceList *list);

#ifdef __cplusplus
}
#endif

#endif

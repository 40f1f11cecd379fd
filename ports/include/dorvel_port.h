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
 *   baud=N, data-bits=N, parity=none|odd|even|mark|space, stop-bits=1|2,
 *   flow=none|xonxoff|rtscts|dtrdsr        serial lines only
 *   fault=NAME (repeatable: no-reply, other-setting, garbled, busy,
 *   ignore-writes), fault-setting=N, reply-delay=MS, split-reply=N,
 *   clamp-writes=MAX                       the built-in simulator only
 *
 * as in serial:/dev/ttyUSB0?baud=19200&parity=even&flow=rtscts or
 * tcp://192.0.2.10?timeout=500. An option of the query wins over the same
 * option of the DorvelPortOptions record. An unknown option, or one that does
 * not apply to the port's kind, is refused (DORVEL_PORT_ERR_ARGUMENT). So is,
 * before it is opened, the PATH of a serial or USB port that is no device of
 * its kind (a terminal as sysfs names it, a character device whose USB
 * interface is of the printer class; a pseudo-terminal passes for either):
 * a regular file, a directory, /dev/null.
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
 * its own in its PortApi (the table carries no context pointer). A port is
 * used by one engine, one call at a time, on any thread. Different ports are
 * independent. dorvel_port_last_error() is per thread.
 */
#ifndef DORVEL_PORT_H
#define DORVEL_PORT_H

#include <stddef.h>
#include <stdint.h>

#include "dorvel.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(DORVEL_PORT_BUILDING_LIBRARY) && defined(__GNUC__)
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
 * The library's version, as "1.2.0".
 *
 * @return a text; never null
 */
DORVEL_PORT_API const char *dorvel_port_version(void);

#ifdef __cplusplus
}
#endif

#endif

/**
 * @file dorvel.h
 * @brief Read, change and test the buzzer settings of a receipt printer.
 *
 * The whole public interface of libDorvel.so (Dorvel.dll on Windows): the
 * port table the host fills, the records, the seven exports and their
 * result codes. See the @ref index "front page" for the order of calls and
 * the threading rules.
 */

/**
 * @mainpage Dorvel
 *
 * Dorvel reads, changes and tests the settings of a receipt printer's
 * buzzer. The host opens the port to the printer itself and hands the
 * library a table of port functions (PortApi). The library builds the
 * printer's commands, sends them through that table, reads and parses the
 * printer's replies, and reports progress through an optional callback.
 * Everything is declared in dorvel.h; dorvel_version.h gives the version of
 * the headers.
 *
 * @section order Use, in this order
 *
 *   1. Fill a PortApi with the port's Receive, Send and BeforeSend functions
 *      and set Usable to a non-zero value while the port can be used.
 *   2. <tt>DorvelHandle engine = Initialize(&port);</tt>
 *   3. Optionally <tt>RegisterCallback(engine, OnProgress, &context);</tt>
 *   4. GetBuzzerSetting, SetBuzzerSetting, TestBuzzerRing, as often as needed.
 *   5. <tt>Finalize(&engine);</tt> (engine is null afterwards)
 *   6. Close the port.
 *
 * @section results Result codes
 *
 * Every function that returns int32_t returns a result code: RESULT_OK (1) on
 * success and a negative RESULT_* code otherwise; never 0. No function of the
 * library throws, logs, keeps files or starts a thread: all work runs on the
 * caller's thread and is done when the call returns.
 *
 * @section threads Threads
 *
 * One engine runs one operation at a time. Do not call GetBuzzerSetting,
 * SetBuzzerSetting or TestBuzzerRing on an engine while another of them runs
 * on it, and do not call Finalize on an engine while an operation runs on it
 * (from the progress callback included). RegisterCallback and
 * UnregisterCallback may be called from any thread at any time, from the
 * callback itself too. Different engines are independent.
 *
 * @section licence Licence
 *
 * MIT licence, Copyright (c) 2026 The Dorvel authors.
 */
#ifndef DORVEL_H
#define DORVEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(_WIN64)
/** Calling convention of the exports, the port functions and the progress
 *  callback: __stdcall on 32-bit Windows. */
#define DORVEL_CALL __stdcall
#else
/** Calling convention of the exports, the port functions and the progress
 *  callback: __stdcall on 32-bit Windows, the platform's default elsewhere. */
#define DORVEL_CALL
#endif

#if defined(_WIN32)
/** Marks the exported functions. The Windows module exports them through its
 *  module definition file, by name and by ordinal. */
#define DORVEL_API
#elif defined(DORVEL_BUILDING_LIBRARY) && defined(__GNUC__)
/** Marks the exported functions: visible from the shared library, while the
 *  library's other symbols stay hidden. */
#define DORVEL_API __attribute__((visibility("default")))
#else
/** Marks the exported functions; nothing for a host that includes the
 *  header. The Windows module exports them through its module definition
 *  file, by name and by ordinal. */
#define DORVEL_API
#endif

/**
 * @name Result codes
 *
 * What the exports return: RESULT_OK or one negative code. Three codes have
 * more than one cause: -50 stands for a missing mode-enter acknowledgement,
 * a reply for another setting than the one asked for, and a port failure or
 * a send that gave up after its retries; the code alone does not tell them
 * apart.
 * @{
 */

/** Success. */
#define RESULT_OK ((int32_t)1)
/** Translation of internal status 5; not produced by the library itself. */
#define RESULT_BUILDER_STATUS_5 ((int32_t)-7)
/** A command did not fit its buffer; the operations never return it. */
#define RESULT_BUFFER_TOO_SMALL ((int32_t)-22)
/** Translation of internal status 7; not produced by the library itself. */
#define RESULT_BUILDER_STATUS_7 ((int32_t)-24)
/** A heap block could not be had, or the port reported 0x80000004. */
#define RESULT_OUT_OF_MEMORY ((int32_t)-45)
/** No mode-enter acknowledgement, a reply for another setting, a port
 *  status 0x80000005 to 0x8000000A, or a send that stayed busy
 *  (0x80000007) through all its retries. */
#define RESULT_COMMUNICATION_ERROR ((int32_t)-50)
/** The port reported 0x80000001 or 0x80000002, or a port function stored
 *  a byte count larger than the buffer or the data it was given. */
#define RESULT_PORT_ERROR ((int32_t)-60)
/** The printer sent nothing: a receive ended without a single byte, Send or
 *  BeforeSend reported 0x80000003, or Send accepted no byte in 16 calls in
 *  a row. */
#define RESULT_NO_REPLY ((int32_t)-64)
/** The printer's reply held no well-formed value reply, or a setting number
 *  above 255 or a value above 65535. */
#define RESULT_BAD_REPLY ((int32_t)-9991)
/** More than 21844 records for one command; the operations never return
 *  it. */
#define RESULT_TOO_MANY_RECORDS ((int32_t)-9992)
/** A command the library does not build; the operations never return it. */
#define RESULT_NOT_BUILT ((int32_t)-9995)
/** Nothing to send: SetBuzzerSetting with no flag bit set. */
#define RESULT_NO_COMMAND ((int32_t)-9997)
/** A required argument was null (or zero user data for RegisterCallback). */
#define RESULT_NULL_ARGUMENT ((int32_t)-9998)
/** The port is not usable (PortApi.Usable is 0), or the port returned a
 *  status the library does not know. */
#define RESULT_FAILURE ((int32_t)-9999)
/** @} */

/**
 * @name Port functions, written by the host
 *
 * Each returns a port status: 0 for success, 0x80000000 and up for failures.
 * The library reacts to these statuses:
 *
 *   0x80000003  from Receive: nothing has arrived yet; the library calls
 *               Receive again (at most 16 calls for one reply).
 *               From Send or BeforeSend: a failure (RESULT_NO_REPLY).
 *   0x80000007  from Send: the port is busy; the library keeps the bytes
 *               accepted, waits 500 ms and sends the rest again, at most 5
 *               retries in a row (RESULT_COMMUNICATION_ERROR after that).
 *
 * Any other non-zero status ends the operation with its result code:
 * 0x80000000 gives RESULT_FAILURE, 0x80000001 and 0x80000002 give
 * RESULT_PORT_ERROR, 0x80000003 gives RESULT_NO_REPLY, 0x80000004 gives
 * RESULT_OUT_OF_MEMORY, 0x80000005 to 0x8000000A give
 * RESULT_COMMUNICATION_ERROR, anything else gives RESULT_FAILURE.
 * @{
 */

/**
 * Reads bytes the printer sent.
 *
 * @param buffer    Where to store the bytes.
 * @param capacity  How many bytes fit in buffer; always 128.
 * @param received  Where to store how many bytes were stored (0 to
 *                  capacity). The library sets it to 0 before the call.
 *                  A count above capacity is treated as a port failure
 *                  (RESULT_PORT_ERROR) and the bytes are dropped.
 * @param timeout   Always -1; how long to wait is the port's own choice.
 * @return 0 when done (with or without bytes), 0x80000003 when nothing has
 *         arrived yet, or a failure status (the bytes are then dropped).
 *
 * A reply is the bytes of the first call that delivers any: the library does
 * not call Receive again once a byte has arrived, so a port should deliver
 * a whole reply in one call.
 */
typedef uint32_t(DORVEL_CALL *PortReceiveFn)(uint8_t *buffer, uint32_t capacity, uint32_t *received,
                                             int32_t timeout);

/**
 * Writes bytes to the printer.
 *
 * @param data     The first byte not yet sent.
 * @param count    How many bytes are still to send (at least 1).
 * @param written  Where to store how many of them the port accepted (0 to
 *                 count), also with status 0x80000007. The library sets it
 *                 to 0 before the call. A count above count is treated as a
 *                 port failure (RESULT_PORT_ERROR).
 * @param timeout  Always -1.
 * @return 0, 0x80000007 when busy, or a failure status.
 */
typedef uint32_t(DORVEL_CALL *PortSendFn)(const uint8_t *data, uint32_t count, uint32_t *written,
                                          int32_t timeout);

/**
 * Called once at the start of every command, before its first Send.
 *
 * @return 0, or a failure status that ends the operation with nothing sent.
 */
typedef uint32_t(DORVEL_CALL *PortBeforeSendFn)(void);
/** @} */

/**
 * The host's port table. The library keeps its address from Initialize to
 * Finalize, reads Usable before every port call and calls the three
 * functions; it never writes, copies or releases the table, and never looks
 * at the unused members. The host keeps the table valid until Finalize has
 * returned, and may clear Usable at any time to stop the library at its next
 * port call (RESULT_FAILURE).
 *
 * On 32-bit targets entry k sits at byte 4k: Usable 0, Receive 36, Send 40,
 * BeforeSend 52.
 */
typedef struct PortApi {
    uint32_t Usable;          /**< Entry 0. Non-zero while the port can be used; 0 stops the library at its
                                   next port call (RESULT_FAILURE). */
    void *Unused1[8];         /**< Entries 1 to 8: the host's own; never touched. */
    PortReceiveFn Receive;    /**< Entry 9: reads the printer's reply (PortReceiveFn). */
    PortSendFn Send;          /**< Entry 10: writes a command (PortSendFn). */
    void *Unused11[2];        /**< Entries 11 and 12: the host's own; never touched. */
    PortBeforeSendFn BeforeSend; /**< Entry 13: called at the start of every command (PortBeforeSendFn). */
} PortApi;

/**
 * Progress callback: percent from 0 to 100, and the user data given to
 * RegisterCallback. Called on the thread that called the operation, between
 * its steps, outside the engine's lock. It may call RegisterCallback or
 * UnregisterCallback on its engine, but no other export of that engine.
 */
typedef void(DORVEL_CALL *ProgressCallback)(int32_t percent, void *user);

/**
 * The eight buzzer values of the printer: Value[i] is the printer's setting
 * number 119 + i, and bit i of Flags (weight 1 << i) selects it. The library
 * reads and writes bytes 0 to 16 only, field by field, so a host may hand a
 * block of exactly 17 bytes.
 */
typedef struct BuzzerSetting {
    uint16_t Value[8]; /**< Value[i]: the printer's setting 119 + i (bytes 2i and 2i + 1). */
    uint8_t Flags;     /**< Byte 16: bit i selects Value[i]; the other bits are ignored. */
} BuzzerSetting;

/** The two ring parameter bytes, passed to the printer unchanged. */
typedef struct BuzzerRingParam {
    uint8_t First;  /**< The first parameter byte of the ring command. */
    uint8_t Second; /**< The second parameter byte of the ring command. */
} BuzzerRingParam;

/** The engine: opaque to the host; null means no engine. */
typedef void *DorvelHandle;

/**
 * @name Exports (ordinals 2 to 8 on Windows)
 * @{
 */

/**
 * Creates an engine bound to a port table.
 *
 * @param port  The host's port table; its address is kept (not a copy).
 * @return The engine, or null when port is null or no memory could be had.
 *         Several engines may exist at once, also on the same table.
 */
DORVEL_API DorvelHandle DORVEL_CALL Initialize(const PortApi *port);

/**
 * Destroys an engine and sets the host's variable to null. Calls no port
 * function and no callback.
 *
 * @param handle  Address of the variable holding the engine. Null, or a
 *                variable holding null, does nothing.
 */
DORVEL_API void DORVEL_CALL Finalize(DorvelHandle *handle);

/**
 * Registers the progress callback, replacing any earlier one.
 *
 * @param engine    The engine.
 * @param callback  The host's callback.
 * @param user      Handed back to every call of callback; must not be null.
 * @return RESULT_OK, or RESULT_NULL_ARGUMENT when any argument is null (an
 *         earlier registration then stays in force).
 */
DORVEL_API int32_t DORVEL_CALL RegisterCallback(DorvelHandle engine, ProgressCallback callback, void *user);

/**
 * Removes the progress callback. An operation running on another thread
 * reports to it no more, except for one report that was already under way
 * when this call took the lock: keep the user data valid until that
 * operation has returned.
 *
 * @param engine  The engine.
 * @return RESULT_OK (also when none was registered), or RESULT_NULL_ARGUMENT.
 */
DORVEL_API int32_t DORVEL_CALL UnregisterCallback(DorvelHandle engine);

/**
 * Reads the flagged buzzer values from the printer, one value request per
 * flagged slot in slot order. Reports 0, then 12, 25, 37, 50, 62, 75, 87,
 * 100 after each of the eight slots, flagged or not.
 *
 * @param engine   The engine.
 * @param setting  The host's record. Flags selects the values to read and is
 *                 never written; Value[i] is written only when slot i was
 *                 read successfully.
 * @return RESULT_OK when every flagged value was read (or none is flagged);
 *         otherwise the result of the last slot that failed, as the read
 *         goes on past a failed slot. RESULT_NULL_ARGUMENT for a null
 *         argument, with no port call and no progress report.
 */
DORVEL_API int32_t DORVEL_CALL GetBuzzerSetting(DorvelHandle engine, BuzzerSetting *setting);

/**
 * Writes the flagged buzzer values into the printer inside its setting mode:
 * printer-control command, mode-enter (answered by the printer), one
 * set-values command, mode-exit. Reports 10, 30, 80, 100.
 *
 * @param engine   The engine.
 * @param setting  The host's record; read only.
 * @return RESULT_OK; RESULT_NO_COMMAND when no flag bit is set (nothing is
 *         sent); RESULT_COMMUNICATION_ERROR when the printer did not
 *         acknowledge the mode-enter command; otherwise the first failing
 *         step's code. A failure stops at once and sends no mode-exit
 *         command, so a failure after the mode-enter command leaves the
 *         printer in its setting mode.
 */
DORVEL_API int32_t DORVEL_CALL SetBuzzerSetting(DorvelHandle engine, const BuzzerSetting *setting);

/**
 * Sounds the buzzer once: printer-control command, ring command with the two
 * parameter bytes, printer-control command. Reads nothing back. Reports 10,
 * 30, 50, 70, 90, 100.
 *
 * @param engine  The engine.
 * @param ring    The two parameter bytes (any values).
 * @return RESULT_OK, or the first failing step's code.
 */
DORVEL_API int32_t DORVEL_CALL TestBuzzerRing(DorvelHandle engine, const BuzzerRingParam *ring);
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* DORVEL_H */

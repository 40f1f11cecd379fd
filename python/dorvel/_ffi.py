"""The C interfaces of libDorvel (dorvel.h) and libDorvelPort (dorvel_port.h)
as ctypes records and prototypes.

Each prototype is set up under a quote of its C declaration. On 32-bit
Windows libDorvel's exports and its progress callback are __stdcall
(DORVEL_CALL); libDorvelPort's functions have the platform's default
convention everywhere.
"""

import ctypes
import sys
from typing import Any, Callable, List, Tuple

IS_WINDOWS = sys.platform == "win32"

#: The function type factory for DORVEL_CALL: stdcall on Windows (the
#: same as cdecl on 64-bit Windows), the default elsewhere.
if IS_WINDOWS:
    DORVEL_CALL_FUNCTYPE: Callable[..., Any] = ctypes.WINFUNCTYPE  # type: ignore[attr-defined]
else:
    DORVEL_CALL_FUNCTYPE = ctypes.CFUNCTYPE

# ---------------------------------------------------------------------------
# dorvel.h
# ---------------------------------------------------------------------------

#: #define RESULT_OK ((int32_t)1)
RESULT_OK = 1
#: #define RESULT_NO_REPLY ((int32_t)-64)
RESULT_NO_REPLY = -64
#: #define RESULT_OUT_OF_MEMORY ((int32_t)-45)
RESULT_OUT_OF_MEMORY = -45

#: Number of buzzer values; value i is the printer's setting 119 + i.
SLOTS = 8
FIRST_SETTING = 119

# typedef uint32_t(DORVEL_CALL *PortReceiveFn)(uint8_t *buffer, uint32_t capacity, uint32_t *received,
#                                              int32_t timeout);
PortReceiveFn = DORVEL_CALL_FUNCTYPE(
    ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint8), ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint32), ctypes.c_int32
)
# typedef uint32_t(DORVEL_CALL *PortSendFn)(const uint8_t *data, uint32_t count, uint32_t *written,
#                                           int32_t timeout);
PortSendFn = DORVEL_CALL_FUNCTYPE(
    ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint8), ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint32), ctypes.c_int32
)
# typedef uint32_t(DORVEL_CALL *PortBeforeSendFn)(void);
PortBeforeSendFn = DORVEL_CALL_FUNCTYPE(ctypes.c_uint32)


class PortApi(ctypes.Structure):
    """typedef struct PortApi { uint32_t Usable; void *Unused1[8]; PortReceiveFn Receive; PortSendFn Send;
    void *Unused11[2]; PortBeforeSendFn BeforeSend; } PortApi;

    The package never fills one: libDorvelPort's dorvel_port_api gives the
    table of an open port, and its address goes to Initialize as it is.
    """

    _fields_ = [
        ("Usable", ctypes.c_uint32),
        ("Unused1", ctypes.c_void_p * 8),
        ("Receive", PortReceiveFn),
        ("Send", PortSendFn),
        ("Unused11", ctypes.c_void_p * 2),
        ("BeforeSend", PortBeforeSendFn),
    ]


class BuzzerSetting(ctypes.Structure):
    """typedef struct BuzzerSetting { uint16_t Value[8]; uint8_t Flags; } BuzzerSetting;"""

    _fields_ = [("Value", ctypes.c_uint16 * SLOTS), ("Flags", ctypes.c_uint8)]


class BuzzerRingParam(ctypes.Structure):
    """typedef struct BuzzerRingParam { uint8_t First; uint8_t Second; } BuzzerRingParam;"""

    _fields_ = [("First", ctypes.c_uint8), ("Second", ctypes.c_uint8)]


# typedef void(DORVEL_CALL *ProgressCallback)(int32_t percent, void *user);
ProgressCallback = DORVEL_CALL_FUNCTYPE(None, ctypes.c_int32, ctypes.c_void_p)

# typedef void *DorvelHandle;
DorvelHandle = ctypes.c_void_p

# (name, restype, argtypes) of the seven exports.
DORVEL_PROTOTYPES: List[Tuple[str, Any, List[Any]]] = [
    # DORVEL_API DorvelHandle DORVEL_CALL Initialize(const PortApi *port);
    ("Initialize", DorvelHandle, [ctypes.POINTER(PortApi)]),
    # DORVEL_API void DORVEL_CALL Finalize(DorvelHandle *handle);
    ("Finalize", None, [ctypes.POINTER(DorvelHandle)]),
    # DORVEL_API int32_t DORVEL_CALL RegisterCallback(DorvelHandle engine, ProgressCallback callback, void *user);
    ("RegisterCallback", ctypes.c_int32, [DorvelHandle, ProgressCallback, ctypes.c_void_p]),
    # DORVEL_API int32_t DORVEL_CALL UnregisterCallback(DorvelHandle engine);
    ("UnregisterCallback", ctypes.c_int32, [DorvelHandle]),
    # DORVEL_API int32_t DORVEL_CALL GetBuzzerSetting(DorvelHandle engine, BuzzerSetting *setting);
    ("GetBuzzerSetting", ctypes.c_int32, [DorvelHandle, ctypes.POINTER(BuzzerSetting)]),
    # DORVEL_API int32_t DORVEL_CALL SetBuzzerSetting(DorvelHandle engine, const BuzzerSetting *setting);
    ("SetBuzzerSetting", ctypes.c_int32, [DorvelHandle, ctypes.POINTER(BuzzerSetting)]),
    # DORVEL_API int32_t DORVEL_CALL TestBuzzerRing(DorvelHandle engine, const BuzzerRingParam *ring);
    ("TestBuzzerRing", ctypes.c_int32, [DorvelHandle, ctypes.POINTER(BuzzerRingParam)]),
]

# ---------------------------------------------------------------------------
# dorvel_port.h
# ---------------------------------------------------------------------------

#: #define DORVEL_PORT_OK 0
DORVEL_PORT_OK = 0
#: Every wait of a port, in milliseconds: 1 to 600000, default 2000.
PORT_TIMEOUT_MIN_MS = 1
PORT_TIMEOUT_MAX_MS = 600000
#: The reply gap, in milliseconds: 0 to 10000.
PORT_GAP_MAX_MS = 10000


class DorvelPort(ctypes.Structure):
    """typedef struct DorvelPort DorvelPort; (opaque)"""


# typedef void (*DorvelPortTraceFn)(void *user, int32_t direction, const uint8_t *bytes, uint32_t count,
#                                   uint32_t status, double elapsed_ms);
DorvelPortTraceFn = ctypes.CFUNCTYPE(
    None, ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_uint8), ctypes.c_uint32, ctypes.c_uint32,
    ctypes.c_double
)


class DorvelPortOptions(ctypes.Structure):
    """typedef struct DorvelPortOptions { uint32_t size; int32_t timeout_ms; int32_t gap_ms;
    DorvelPortTraceFn trace; void *trace_user; } DorvelPortOptions;"""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("timeout_ms", ctypes.c_int32),
        ("gap_ms", ctypes.c_int32),
        ("trace", DorvelPortTraceFn),
        ("trace_user", ctypes.c_void_p),
    ]


# (name, restype, argtypes) of libDorvelPort's functions.
PORT_PROTOTYPES: List[Tuple[str, Any, List[Any]]] = [
    # DORVEL_PORT_API void dorvel_port_options_init(DorvelPortOptions *options);
    ("dorvel_port_options_init", None, [ctypes.POINTER(DorvelPortOptions)]),
    # DORVEL_PORT_API int32_t dorvel_port_open(const char *uri, const DorvelPortOptions *options, DorvelPort **port);
    (
        "dorvel_port_open",
        ctypes.c_int32,
        [ctypes.c_char_p, ctypes.POINTER(DorvelPortOptions), ctypes.POINTER(ctypes.POINTER(DorvelPort))],
    ),
    # DORVEL_PORT_API const PortApi *dorvel_port_api(DorvelPort *port);
    ("dorvel_port_api", ctypes.POINTER(PortApi), [ctypes.POINTER(DorvelPort)]),
    # DORVEL_PORT_API int32_t dorvel_port_close(DorvelPort *port);
    ("dorvel_port_close", ctypes.c_int32, [ctypes.POINTER(DorvelPort)]),
    # DORVEL_PORT_API const char *dorvel_port_last_error(void);
    ("dorvel_port_last_error", ctypes.c_char_p, []),
    # DORVEL_PORT_API const char *dorvel_port_code_name(int32_t code);
    ("dorvel_port_code_name", ctypes.c_char_p, [ctypes.c_int32]),
    # DORVEL_PORT_API const char *dorvel_port_version(void);
    ("dorvel_port_version", ctypes.c_char_p, []),
]


def setup_prototypes(library: Any, prototypes: List[Tuple[str, Any, List[Any]]]) -> None:
    """Gives each function of library its result and argument types."""
    for name, restype, argtypes in prototypes:
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes

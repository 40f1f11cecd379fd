/* A Windows host of the port library through dorvel_port.h and the import
 * libraries DorvelPort.lib and Dorvel.lib, linked MSVC-style (clang for
 * i686-pc-windows-msvc, lld-link) without a C runtime: it names the
 * library's version and a code's name, then reads the eight values of the
 * built-in simulator through a port of DorvelPort.dll, and prints one line,
 * "port header host: VERSION DORVEL_PORT_ERR_REFUSED 1 3 2 5 1 0 4 10".
 * Exits 0 when every call succeeded. */
#include <dorvel_port.h>

/* kernel32, declared here: no C runtime and no Windows headers. */
__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, unsigned long count,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

#define STD_OUTPUT ((unsigned long)-11)

static void Print(const char *text) {
    unsigned long length = 0;
    unsigned long written = 0;
    while (text[length] != '\0') {
        ++length;
    }
    WriteFile(GetStdHandle(STD_OUTPUT), text, length, &written, 0);
}

static void PrintNumber(unsigned value) {
    char text[12];
    int at = 11;
    text[at] = '\0';
    do {
        text[--at] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    Print(text + at);
}

static int Run(void) {
    DorvelPort *port = 0;
    DorvelHandle engine;
    BuzzerSetting setting;
    int32_t result;
    unsigned char *bytes = (unsigned char *)&setting;
    unsigned i;
    Print("port header host: ");
    Print(dorvel_port_version());
    Print(" ");
    Print(dorvel_port_code_name(DORVEL_PORT_ERR_REFUSED));
    if (dorvel_port_open("sim:port-header-state", 0, &port) != DORVEL_PORT_OK) {
        Print("\nport header host: ");
        Print(dorvel_port_last_error());
        Print("\n");
        return 1;
    }
    engine = Initialize(dorvel_port_api(port));
    for (i = 0; i < sizeof setting; ++i) {
        bytes[i] = 0;
    }
    setting.Flags = 0xFF;
    result = GetBuzzerSetting(engine, &setting);
    Finalize(&engine);
    if (dorvel_port_close(port) != DORVEL_PORT_OK || result != RESULT_OK) {
        Print("\nport header host: the read failed\n");
        return 1;
    }
    for (i = 0; i < 8; ++i) {
        Print(" ");
        PrintNumber(setting.Value[i]);
    }
    Print("\n");
    return 0;
}

void HostEntry(void) { ExitProcess((unsigned int)Run()); }

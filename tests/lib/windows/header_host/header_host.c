/* A Windows host that calls Dorvel.dll through dorvel.h and an import
 * library, as a Visual Studio or mingw-w64 project does: a ring test, a
 * write and a read against a printer of its own behind the port table, then
 * the argument rules, each checked for its result, the exact bytes the
 * printer got and the progress reported.
 *
 * It uses nothing but kernel32 and the module, so that the same source
 * builds with mingw-w64 (main, linked with libDorvel.dll.a) and with an
 * MSVC-style compiler and linker without a C runtime (entry HostEntry,
 * linked with Dorvel.lib). Prints one line per failed check and a last line;
 * exits 0 when every check passed. */
#include <dorvel.h>
#include <dorvel_version.h>

/* kernel32, declared here: no C runtime and no Windows headers. */
__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
/* Redeclared by hand, so the parameter list and the __stdcall convention must match what kernel32
   exports; on 32-bit x86 a mismatch would unbalance the stack. */
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, unsigned long count,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

/* GetStdHandle takes an unsigned number, and with the 32-bit long of Windows the cast turns -11
   into 4294967285. */
#define STD_OUTPUT ((unsigned long)-11)

/* Raised by Check alone. Run takes both its closing line and its exit code from it, so a check
   that goes round Check would not count. */
static int g_failed;

static void Print(const char *text) {
    unsigned long length = 0;
    unsigned long written = 0;
    while (text[length] != '\0') {
        ++length;
    }
    WriteFile(GetStdHandle(STD_OUTPUT), text, length, &written, 0);
}

/* Gives each byte its own Print of two digits and a space; the last byte gets the terminator in
   place of the space. 0x1B, 0x53 prints as "1B 53", and a count of 0 prints nothing. */
static void PrintHex(const uint8_t *bytes, unsigned count) {
    static const char digits[] = "0123456789ABCDEF";
    char text[4];
    unsigned i;
    for (i = 0; i < count; ++i) {
        text[0] = digits[bytes[i] >> 4];
        text[1] = digits[bytes[i] & 15];
        text[2] = i + 1 < count ? ' ' : '\0';
        text[3] = '\0';
        Print(text);
    }
}

static void Check(int passed, const char *what) {
    if (!passed) {
        ++g_failed;
        Print("FAILED: ");
        Print(what);
        Print("\n");
    }
}

/* ------------------------------------------------------------------------
 * The printer: answers mode-enter and value requests, applies set-values.
 * ------------------------------------------------------------------------ */
enum { kSent = 256 };
static uint8_t g_sent[kSent];  /* every byte sent since the last Clear */
/* Bytes of g_sent in use, never above kSent because PortSend stops storing there. The longest
   exchange that Run expects is the read, with 8 * 7 = 56 bytes. */
static unsigned g_sentCount;
static unsigned g_commandStart; /* where the command of the last BeforeSend starts */
/* A set-values command changes these entries and they stay changed, so a later read gives back
   what an earlier write stored. */
static uint16_t g_values[8] = {1, 3, 2, 5, 1, 0, 4, 10}; /* settings 119 to 126 */
/* Holds one reply at a time. The longest is a value reply: two lead bytes, three digits of the
   setting, a separator, up to five digits of the value and a zero, 12 bytes in all. */
static uint8_t g_reply[16];
static unsigned g_replyCount;

/* Both numbers go back together: Answer subtracts the start from the count, and a start left above
   the count would make that unsigned length wrap. */
static void Clear(void) {
    g_sentCount = 0;
    g_commandStart = 0;
}

/* The remainders come out last digit first, so they are gathered in digits and copied backwards:
   700 is gathered as 0, 0, 7. The do-while gives a value of 0 its one digit, and five places are
   enough for a 16-bit value. */
static void AppendDecimal(unsigned value) {
    char digits[5];
    unsigned count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        g_reply[g_replyCount++] = (uint8_t)digits[--count];
    }
}

/* Looks at the command that has just been sent in whole. */
static void Answer(void) {
    const uint8_t *command = g_sent + g_commandStart;
    unsigned length = g_sentCount - g_commandStart;
    unsigned i;
    /* The length test stands first so that the bytes compared after it have been sent. The fourth
       byte counts what follows the fifth: mode-enter has 03 there and is 5 + 3 = 8 bytes long. A
       command still incomplete, or of another kind such as printer-control, gets no reply. */
    if (length < 6 || command[0] != 0x1D || command[1] != 0x28 || command[2] != 0x45 ||
        length != 5u + command[3]) {
        return;
    }
    if (command[5] == 0x01) { /* mode-enter */
        g_reply[0] = 0x37;
        g_reply[1] = 0x20;
        g_reply[2] = 0x00;
        g_replyCount = 3;
    } else if (command[5] == 0x06 && command[6] >= 119 && command[6] <= 126) { /* value request */
        /* Starting from 0 replaces a reply that was never collected. For setting 121 holding 700
           the bytes are 37 27, the digits 31 32 31, 1F, the digits 37 30 30, and 00. */
        g_replyCount = 0;
        g_reply[g_replyCount++] = 0x37;
        g_reply[g_replyCount++] = 0x27;
        AppendDecimal(command[6]);
        g_reply[g_replyCount++] = 0x1F;
        AppendDecimal(g_values[command[6] - 119]);
        g_reply[g_replyCount++] = 0x00;
    } else if (command[5] == 0x05) { /* set-values */
        /* Each entry is a setting number and a two-byte value. In the 12-byte command that Run
           expects, i takes 6 and 9, and the condition ends the loop before an incomplete entry. */
        for (i = 6; i + 2 < length; i += 3) {
            if (command[i] >= 119 && command[i] <= 126) {
                /* The low byte comes first: BC 02 becomes 0x02BC, which is 700. */
                g_values[command[i] - 119] = (uint16_t)(command[i + 1] | command[i + 2] << 8);
            }
        }
    }
}

static uint32_t DORVEL_CALL PortBeforeSend(void) {
    /* g_sent gathers all the commands of an operation for CheckSent, so this mark is what lets
       Answer look at the newest one alone. */
    g_commandStart = g_sentCount;
    return 0;
}

static uint32_t DORVEL_CALL PortSend(const uint8_t *data, uint32_t count, uint32_t *written, int32_t timeout) {
    uint32_t i;
    (void)timeout;
    for (i = 0; i < count && g_sentCount < kSent; ++i) {
        g_sent[g_sentCount++] = data[i];
    }
    *written = count;
    /* Called after the copy because Answer reads the command from g_sent. A command sent in
       several pieces is answered only with the piece that completes it. */
    Answer();
    return 0;
}

/* Hands over the waiting reply once and then forgets it. With nothing waiting it still returns 0
   and reports 0 bytes received. */
static uint32_t DORVEL_CALL PortReceive(uint8_t *buffer, uint32_t capacity, uint32_t *received,
                                        int32_t timeout) {
    uint32_t i;
    (void)timeout;
    for (i = 0; i < g_replyCount && i < capacity; ++i) {
        buffer[i] = g_reply[i];
    }
    *received = i;
    g_replyCount = 0;
    return 0;
}

static int32_t g_percents[16];
static unsigned g_percentCount;

static void DORVEL_CALL OnProgress(int32_t percent, void *user) {
    (void)user;
    /* Reports past the sixteenth are dropped, yet a run that long still fails ProgressIs, as the
       longest list expected has nine entries. */
    if (g_percentCount < 16) {
        g_percents[g_percentCount++] = percent;
    }
}

/* The counts are compared first, so a missing or an extra byte fails, and the loop never reads
   past expected. */
static int SentIs(const uint8_t *expected, unsigned count) {
    unsigned i;
    if (g_sentCount != count) {
        return 0;
    }
    for (i = 0; i < count; ++i) {
        if (g_sent[i] != expected[i]) {
            return 0;
        }
    }
    return 1;
}

static int ProgressIs(const int32_t *expected, unsigned count) {
    unsigned i;
    if (g_percentCount != count) {
        return 0;
    }
    for (i = 0; i < count; ++i) {
        if (g_percents[i] != expected[i]) {
            return 0;
        }
    }
    /* A match empties the list, so that the next operation's reports start at the first slot and
       the last count check in Run can expect 0. */
    g_percentCount = 0;
    return 1;
}

/* Shows the bytes that were really sent when they differ, and clears them either way, so that each
   operation is compared on its own. */
static void CheckSent(const uint8_t *expected, unsigned count, const char *what) {
    Check(SentIs(expected, count), what);
    if (!SentIs(expected, count)) {
        Print("  sent: ");
        PrintHex(g_sent, g_sentCount);
        Print("\n");
    }
    Clear();
}

/* Right for true arrays only; given a pointer, it would divide the pointer's size instead. */
#define COUNT(array) (sizeof(array) / sizeof((array)[0]))
#define PRINTER_CONTROL 0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00

static int Run(void) {
    static const uint8_t ringBytes[] = {PRINTER_CONTROL, 0x1B, 0x28, 0x41, 0x03, 0x00, 0x61, 0x05, 0xFA,
                                        PRINTER_CONTROL};
    static const int32_t ringProgress[] = {10, 30, 50, 70, 90, 100};
    static const uint8_t writeBytes[] = {PRINTER_CONTROL,
                                         0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E,
                                         0x1D, 0x28, 0x45, 0x07, 0x00, 0x05, 0x77, 0x02, 0x01, 0x79, 0xBC, 0x02,
                                         0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};
    static const int32_t writeProgress[] = {10, 30, 80, 100};
    /* These are the eighths of 100 cut to whole numbers: 1 * 100 / 8 gives 12 and 3 * 100 / 8
       gives 37. */
    static const int32_t readProgress[] = {0, 12, 25, 37, 50, 62, 75, 87, 100};
    /* The starting content of g_values, with 0x0102 and 700 in the first and third places. The
       read check therefore holds only after the write check has run. */
    static const uint16_t readValues[] = {0x0102, 3, 700, 5, 1, 0, 4, 10};
    uint8_t readBytes[8 * 7];
    PortApi port;
    BuzzerSetting setting;
    BuzzerRingParam ring;
    DorvelHandle engine;
    /* Only its address matters: registration without user data is expected to be refused, and
       OnProgress ignores the pointer. */
    int context = 0;
    unsigned i;

    port.Usable = 1;
    for (i = 0; i < COUNT(port.Unused1); ++i) {
        port.Unused1[i] = 0;
    }
    port.Unused11[0] = 0;
    port.Unused11[1] = 0;
    port.Receive = PortReceive;
    port.Send = PortSend;
    port.BeforeSend = PortBeforeSend;

    Check(Initialize(0) == 0, "Initialize(NULL) gives NULL");
    engine = Initialize(&port);
    Check(engine != 0, "Initialize gives an engine");
    /* The checks below all need an engine, so the run ends here, without the closing line. */
    if (engine == 0) {
        return 1;
    }
    Check(RegisterCallback(engine, OnProgress, &context) == RESULT_OK, "RegisterCallback");

    ring.First = 0x05;
    ring.Second = 0xFA;
    Check(TestBuzzerRing(engine, &ring) == RESULT_OK, "TestBuzzerRing gives RESULT_OK");
    CheckSent(ringBytes, COUNT(ringBytes), "TestBuzzerRing sends printer-control, ring 05 FA, printer-control");
    Check(ProgressIs(ringProgress, COUNT(ringProgress)), "TestBuzzerRing reports 10 30 50 70 90 100");

    /* A filler for the values that are not flagged; if one were sent, AA AA would show up among
       the bytes. */
    for (i = 0; i < 8; ++i) {
        setting.Value[i] = 0xAAAA;
    }
    setting.Value[0] = 0x0102;
    setting.Value[2] = 700;
    /* Bits 0 and 2 select Value[0] and Value[2], which are settings 119 and 121. */
    setting.Flags = 0x05;
    Check(SetBuzzerSetting(engine, &setting) == RESULT_OK, "SetBuzzerSetting gives RESULT_OK");
    CheckSent(writeBytes, COUNT(writeBytes), "SetBuzzerSetting sends printer-control, mode-enter, 119=0x0102 121=700, mode-exit");
    Check(ProgressIs(writeProgress, COUNT(writeProgress)), "SetBuzzerSetting reports 10 30 80 100");

    for (i = 0; i < 8; ++i) {
        /* Overwrites what the write left in the record, so that the values checked below must come
           from the read. */
        setting.Value[i] = 0xAAAA;
        readBytes[7 * i + 0] = 0x1D;
        readBytes[7 * i + 1] = 0x28;
        readBytes[7 * i + 2] = 0x45;
        readBytes[7 * i + 3] = 0x02;
        readBytes[7 * i + 4] = 0x00;
        readBytes[7 * i + 5] = 0x06;
        readBytes[7 * i + 6] = (uint8_t)(119 + i);
    }
    setting.Flags = 0xFF;
    Check(GetBuzzerSetting(engine, &setting) == RESULT_OK, "GetBuzzerSetting gives RESULT_OK");
    CheckSent(readBytes, COUNT(readBytes), "GetBuzzerSetting sends a value request for 119 to 126");
    for (i = 0; i < 8; ++i) {
        Check(setting.Value[i] == readValues[i], "GetBuzzerSetting reads 0x0102 3 700 5 1 0 4 10");
    }
    Check(setting.Flags == 0xFF, "GetBuzzerSetting leaves Flags alone");
    Check(ProgressIs(readProgress, COUNT(readProgress)), "GetBuzzerSetting reports 0 12 25 37 50 62 75 87 100");

    setting.Flags = 0;
    Check(SetBuzzerSetting(engine, &setting) == RESULT_NO_COMMAND, "SetBuzzerSetting with no flag: RESULT_NO_COMMAND");
    Check(GetBuzzerSetting(0, &setting) == RESULT_NULL_ARGUMENT, "GetBuzzerSetting(NULL, ...): RESULT_NULL_ARGUMENT");
    Check(RegisterCallback(engine, OnProgress, 0) == RESULT_NULL_ARGUMENT,
          "RegisterCallback without user data: RESULT_NULL_ARGUMENT");
    Check(UnregisterCallback(engine) == RESULT_OK, "UnregisterCallback");
    /* Changed in the host's own table after Initialize: the check expects an engine that already
       exists to notice it. */
    port.Usable = 0;
    Check(TestBuzzerRing(engine, &ring) == RESULT_FAILURE, "TestBuzzerRing on an unusable port: RESULT_FAILURE");
    /* Both counts are 0 beforehand, because CheckSent cleared the bytes and the last matching
       ProgressIs emptied the reports. */
    Check(g_sentCount == 0 && g_percentCount == 0, "the refused calls send and report nothing");

    Finalize(&engine);
    Check(engine == 0, "Finalize sets the handle to NULL");

    /* DORVEL_VERSION_STRING has to be a string literal, since the compiler joins it to its
       neighbours. */
    Print(g_failed == 0 ? "header host: every check passed, dorvel.h " DORVEL_VERSION_STRING "\n"
                        : "header host: some checks failed\n");
    return g_failed == 0 ? 0 : 1;
}

#if defined(_MSC_VER)
/* The process entry point: no C runtime starts this host. */
void HostEntry(void) { ExitProcess((unsigned int)Run()); }
#else
int main(void) { return Run(); }
#endif

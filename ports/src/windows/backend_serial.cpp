// COM ports on Windows: COM5, \\.\COM12 or serial:COM5, opened with
// CreateFileW for this program alone; the line set by a DCB (baud rate,
// data bits, parity, stop bits, flow control) and read through
// COMMTIMEOUTS: a read returns as soon as bytes are there, else after the
// first-byte slice (the first read) or the idle gap (the reads that gather
// the rest of a reply), as a POSIX line waits with poll. A USB printer
// reached as a virtual COM port is one of these.
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "dorvel_common/wide_text.h"
#include "fd_line.h"
#include "open_port.h"
#include "ports_internal.h"

namespace dorvel::port {
namespace {

using dorvel::common::SystemMessage;
using dorvel::common::Widen;

// The name CreateFileW takes: \\.\ before a plain name, which COM10 and
// above need.
std::wstring DevicePath(const std::string &name) {
    if (name.rfind("\\\\.\\", 0) == 0 || name.rfind("\\\\?\\", 0) == 0) {
        return Widen(name);
    }
    return L"\\\\.\\" + Widen(name);
}

BYTE ToParity(Parity parity) {
    switch (parity) {
    case Parity::None: return NOPARITY;
    case Parity::Odd: return ODDPARITY;
    case Parity::Even: return EVENPARITY;
    case Parity::Mark: return MARKPARITY;
    case Parity::Space: return SPACEPARITY;
    }
    return NOPARITY;
}

// A read returns at once with what is there, or waits up to waitMs for a
// first byte (MAXDWORD, MAXDWORD, waitMs); writes give up after writeMs.
COMMTIMEOUTS Timeouts(int waitMs, int writeMs) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(waitMs);
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(writeMs);
    return timeouts;
}

class ComLine : public Transport {
public:
    ComLine(HANDLE port, LineTiming timing) : port_(port), timing_(timing) {}
    ~ComLine() override { CloseHandle(port_); }
    ComLine(const ComLine &) = delete;
    ComLine &operator=(const ComLine &) = delete;

    // Sets the read wait (changed only when it differs).
    bool WaitUpTo(int waitMs) {
        if (waitMs == waitMs_) {
            return true;
        }
        COMMTIMEOUTS timeouts = Timeouts(waitMs, timing_.sendSliceMs);
        if (!SetCommTimeouts(port_, &timeouts)) {
            return false;
        }
        waitMs_ = waitMs;
        return true;
    }

    uint32_t Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received) override {
        *received = 0;
        if (!WaitUpTo(timing_.firstByteSliceMs)) {
            return kPortDeviceError;
        }
        DWORD got = 0;
        if (!ReadFile(port_, buffer, capacity, &got, nullptr)) {
            return kPortDeviceError;
        }
        if (got == 0) {
            return kPortNothingYet;
        }
        const DWORD limit = GetTickCount() + static_cast<DWORD>(timing_.gatherLimitMs);
        uint32_t count = got;
        while (count < capacity && buffer[count - 1] != 0x00 && static_cast<LONG>(limit - GetTickCount()) > 0) {
            if (!WaitUpTo(timing_.idleGapMs)) {
                break;
            }
            got = 0;
            if (!ReadFile(port_, buffer + count, capacity - count, &got, nullptr) || got == 0) {
                break;  // quiet for the gap: the reply is complete
            }
            count += got;
        }
        *received = count;
        return kPortOk;
    }

    uint32_t Send(const uint8_t *data, uint32_t count, uint32_t *written) override {
        DWORD sent = 0;
        const BOOL done = WriteFile(port_, data, count, &sent, nullptr);
        *written = sent;
        if (!done) {
            return kPortDeviceError;
        }
        return sent == count ? kPortOk : kPortBusy;  // short: the write timeout ran out (flow control)
    }

    // Drops what came out of turn.
    uint32_t BeforeSend() override {
        return PurgeComm(port_, PURGE_RXCLEAR) ? kPortOk : kPortDeviceError;
    }

private:
    HANDLE port_;
    LineTiming timing_;
    int waitMs_ = -1;
};

}  // namespace

std::unique_ptr<Transport> OpenSerial(const PortTarget &target, const LineOptions &options, PortError &error) {
    const std::string &name = target.path;
    const HANDLE port = CreateFileW(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME) {
            error.Set(DORVEL_PORT_ERR_NOT_FOUND, "cannot open " + name + ": " + std::strerror(ENOENT));
        } else if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
            // A COM port opens for one program at a time.
            error.Set(DORVEL_PORT_ERR_BUSY, "the device " + name + " is busy: another program has it open");
        } else {
            error.Set(DORVEL_PORT_ERR_IO, "cannot open " + name + ": " + SystemMessage(code));
        }
        return nullptr;
    }
    const int gap = options.idleGapMs >= 0 ? options.idleGapMs : DefaultIdleGapMs(PortKind::Serial, options);
    std::unique_ptr<ComLine> line(new ComLine(port, TimingFor(options.timeoutMs, gap)));
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(port, &settings)) {
        error.Set(DORVEL_PORT_ERR_ARGUMENT, name + " is not a serial device: " + SystemMessage(GetLastError()));
        return nullptr;
    }
    settings.BaudRate = static_cast<DWORD>(options.baud);
    settings.ByteSize = static_cast<BYTE>(options.dataBits);
    settings.Parity = ToParity(options.parity);
    settings.StopBits = options.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = options.parity != Parity::None;
    settings.fNull = FALSE;
    settings.fAbortOnError = FALSE;
    settings.fErrorChar = FALSE;
    settings.fOutX = settings.fInX = options.flow == Flow::XonXoff;
    settings.XonChar = 0x11;
    settings.XoffChar = 0x13;
    settings.XonLim = 256;
    settings.XoffLim = 256;
    settings.fOutxCtsFlow = options.flow == Flow::RtsCts;
    settings.fRtsControl = options.flow == Flow::RtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    settings.fOutxDsrFlow = options.flow == Flow::DtrDsr;
    settings.fDsrSensitivity = FALSE;
    settings.fDtrControl = options.flow == Flow::DtrDsr ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    if (!SetCommState(port, &settings)) {
        const DWORD code = GetLastError();
        // A port without modem lines (a virtual one, say) may refuse to
        // raise DTR and RTS: without flow control, leave them as they are.
        DCB plain = settings;
        plain.fDtrControl = DTR_CONTROL_DISABLE;
        plain.fRtsControl = RTS_CONTROL_DISABLE;
        if (options.flow != Flow::None || !SetCommState(port, &plain)) {
            error.Set(DORVEL_PORT_ERR_ARGUMENT, "cannot configure " + name + ": " + SystemMessage(code));
            return nullptr;
        }
    }
    if (!line->WaitUpTo(0)) {
        error.Set(DORVEL_PORT_ERR_IO, "cannot set the timeouts of " + name + ": " + SystemMessage(GetLastError()));
        return nullptr;
    }
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return line;
}

namespace {

std::unique_ptr<Transport> OpenSerialPort(const PortTarget &target, const PortSettings &settings, PortError &error) {
    return OpenSerial(target, settings.line, error);
}

}  // namespace

const Backend kSerialBackend{"serial", OpenSerialPort};

}  // namespace dorvel::port

// Windows: the host side keeps text in UTF-8 and hands paths and names to
// the system as UTF-16, through these conversions at the edges; and the
// system's message for an error code, in UTF-8 without its line end.
#ifndef DORVEL_COMMON_WIDE_TEXT_H
#define DORVEL_COMMON_WIDE_TEXT_H

#ifdef _WIN32

#include <windows.h>

#include <string>

namespace dorvel::common {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
inline std::wstring Widen(const std::string &text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], length);
    }
    return wide;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
inline std::string Narrow(const wchar_t *text, size_t count) {
    if (count == 0) {
        return std::string();
    }
    const int size = static_cast<int>(count);
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, size, &narrow[0], length, nullptr, nullptr);
    }
    return narrow;
}

inline std::string Narrow(const std::wstring &text) { return Narrow(text.data(), text.size()); }

// The system's words for code (GetLastError, WSAGetLastError), as
// "The system cannot find the file specified" without the final period.
inline std::string SystemMessage(DWORD code) {
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::string text = length > 0 ? Narrow(buffer, length) : std::string();
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(code) : text;
}

// The value of the environment variable name, read as UTF-16; empty when
// it is not set.
inline std::string Environment(const wchar_t *name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::string();
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, &value[0], size);
    value.resize(length < size ? length : 0);
    return Narrow(value);
}

}  // namespace dorvel::common

#endif

#endif

// Windows: Dorvel.dll loaded at run time with LoadLibraryExW (UTF-16 paths)
// and its seven exports resolved by name with GetProcAddress; the search
// is --library, DORVEL_LIBRARY, Dorvel.dll beside the program, then the
// system's search for Dorvel.dll.
#include "library.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "dorvel_common/wide_text.h"

namespace dorvel_cli {

// Having no folder separator, this name makes LoadModule use the system's search.
const char kLibrarySoname[] = "Dorvel.dll";

namespace {

using dorvel::common::Narrow;
using dorvel::common::SystemMessage;
using dorvel::common::Widen;

// Looks up one export and copies its address into slot. A name that is not found is added to
// missing and slot is left alone, so that Load can go through all the exports and report every
// absent one together.
template <typename Fn>
bool Resolve(HMODULE module, const char *name, Fn &slot, std::vector<std::string> &missing) {
    const FARPROC symbol = GetProcAddress(module, name);
    if (symbol == nullptr) {
        missing.emplace_back(name);
        return false;
    }
    static_assert(sizeof(Fn) == sizeof(FARPROC), "function pointers differ in size");
    // Copying the bytes avoids a cast between unrelated function pointer types; the assertion
    // above makes sure that the sizes agree.
    std::memcpy(&slot, &symbol, sizeof slot);
    return true;
}

std::string ExecutableDirectory() {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A path too long for the buffer is cut and the buffer's size returned, so a length that
    // reaches the size is a failure just as 0 is.
    if (length == 0 || length >= buffer.size()) {
        return ".";
    }
    std::wstring path(buffer.data(), length);
    const size_t slash = path.find_last_of(L"\\/");
    // The separator itself is left out: "C:\tools\dorvel.exe" gives "C:\tools", and callers add
    // their own.
    return slash == std::wstring::npos ? std::string(".") : Narrow(path.substr(0, slash));
}

bool Exists(const std::string &path) { return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string SearchedPlaces() {
    return "not named by --library or DORVEL_LIBRARY, not in " + ExecutableDirectory() +
           ", and not found by the system's library search for " + kLibrarySoname;
}

const char *SourceName(LibrarySource source) {
    switch (source) {
    case LibrarySource::Option: return "--library";
    case LibrarySource::Environment: return "DORVEL_LIBRARY";
    case LibrarySource::Beside: return "beside the program";
    case LibrarySource::LibDirectory: return "the program's ../lib";
    case LibrarySource::System: break;
    }
    return "the system's library search";
}

// A named file is loaded with its own folder searched for what it needs;
// the bare name by the system's search. No error dialog either way.
HMODULE LoadModule(const std::string &path) {
    // The error mode belongs to the whole process, so the previous one is kept and put back after
    // the load.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const bool bare = path.find_first_of("\\/") == std::string::npos;
    const HMODULE module = LoadLibraryExW(Widen(path).c_str(), nullptr, bare ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
    // Callers read GetLastError after this returns, so the load's code is taken before
    // SetErrorMode can change it and set again afterwards.
    const DWORD code = GetLastError();
    SetErrorMode(previous);
    SetLastError(code);
    return module;
}

std::string ModulePath(HMODULE module) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    // An empty result means that the path could not be had; VersionText then shows the bare name.
    return length == 0 || length >= buffer.size() ? std::string() : Narrow(buffer.data(), length);
}

}  // namespace

// Gives a library only when every export was resolved, so that its holder need not check the
// pointers one by one; otherwise returns null with the reason in error.
std::unique_ptr<DorvelLibrary> DorvelLibrary::Load(const std::string &path, std::string &error) {
    const HMODULE module = LoadModule(path);
    if (module == nullptr) {
        // The code is turned into text first, because SearchedPlaces below makes system calls that
        // may replace it.
        const std::string reason = SystemMessage(GetLastError());
        if (path == kLibrarySoname) {
            error = "cannot find the library: " + SearchedPlaces() + " (" + reason + ")";
        } else {
            error = "cannot load the library " + path + ": " + reason;
        }
        return nullptr;
    }
    std::unique_ptr<DorvelLibrary> library(new DorvelLibrary(path));
    DorvelExports &e = library->exports_;
    std::vector<std::string> missing;
    Resolve(module, "Initialize", e.Initialize, missing);
    Resolve(module, "Finalize", e.Finalize, missing);
    Resolve(module, "RegisterCallback", e.RegisterCallback, missing);
    Resolve(module, "UnregisterCallback", e.UnregisterCallback, missing);
    Resolve(module, "GetBuzzerSetting", e.GetBuzzerSetting, missing);
    Resolve(module, "SetBuzzerSetting", e.SetBuzzerSetting, missing);
    Resolve(module, "TestBuzzerRing", e.TestBuzzerRing, missing);
    if (!missing.empty()) {
        // With one name missing this reads "lacks the export Finalize", with two "lacks the
        // exports Initialize, Finalize".
        error = "the library " + path + " lacks the export" + (missing.size() > 1 ? "s " : " ");
        for (size_t i = 0; i < missing.size(); ++i) {
            error += (i > 0 ? ", " : "") + missing[i];
        }
        return nullptr;
    }
    return library;
}

// The module stays loaded until the process ends, as on POSIX.
DorvelLibrary::~DorvelLibrary() = default;

// The first source that applies wins. A path from the option or the variable is taken without a
// look at the disk, so a mistyped one fails in Load instead of quietly giving way to another
// library; only the file beside the program must exist to be chosen.
LibraryChoice ChooseLibrary(const std::string &optionPath) {
    if (!optionPath.empty()) {
        return {optionPath, LibrarySource::Option};
    }
    const std::string variable = dorvel::common::Environment(L"DORVEL_LIBRARY");
    if (!variable.empty()) {
        return {variable, LibrarySource::Environment};
    }
    const std::string beside = ExecutableDirectory() + "\\" + kLibrarySoname;
    if (Exists(beside)) {
        return {beside, LibrarySource::Beside};
    }
    return {kLibrarySoname, LibrarySource::System};
}

// The empty option path counts as no option, so the choice starts at the environment variable.
std::string DefaultLibraryPath() { return ChooseLibrary("").path; }

std::string VersionText(const std::string &programVersion, const std::string &optionPath) {
    const LibraryChoice choice = ChooseLibrary(optionPath);
    std::string text = "dorvel " + programVersion + "\nlibrary: ";
    // A library with a known path is only checked for being there, not loaded, so this text does
    // not tell whether it would load or has the exports.
    if (choice.source != LibrarySource::System) {
        text += choice.path + " (" + SourceName(choice.source) + ")";
        if (!Exists(choice.path)) {
            text += ", which does not exist";
        }
        return text;
    }
    // Where the system's search leads is known only by loading the library, so it is loaded here
    // just to ask for its path.
    const HMODULE module = LoadModule(kLibrarySoname);
    if (module == nullptr) {
        return text + "none found: " + SearchedPlaces() + " (" + SystemMessage(GetLastError()) + ")";
    }
    // The path has to be read before FreeLibrary, after which the handle may no longer be valid.
    const std::string file = ModulePath(module);
    FreeLibrary(module);
    return text + (file.empty() ? std::string(kLibrarySoname) : file) + " (" + SourceName(choice.source) + ")";
}

}  // namespace dorvel_cli

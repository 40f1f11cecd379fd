/*
 * Finds libDorvel, loads it and fills a table of function pointers from its exports.
 * DefaultLibraryPath picks a file near the running executable, and Load opens a path and either
 * returns an object with the table complete or null with a message. The object owns the handle, so
 * the pointers are valid only while it lives.
 */
#include "library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#ifndef DORVEL_CLI_RELATIVE_LIBDIR
// A build may set another directory. It must be a string literal, because DefaultLibraryPath joins
// it to its neighbours at compile time.
#define DORVEL_CLI_RELATIVE_LIBDIR "../lib"
#endif

namespace dorvel_cli {
namespace {

// Adds a name that is not found to missing instead of stopping, so Load can report the absent
// exports together. slot is then left as it was.
template <typename Fn>
bool Resolve(void *handle, const char *name, Fn &slot, std::vector<std::string> &missing) {
    dlerror();
    void *symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        missing.emplace_back(name);
        return false;
    }
    // POSIX guarantees that an object pointer from dlsym converts to a
    // function pointer.
    static_assert(sizeof(Fn) == sizeof(void *), "function and object pointers differ in size");
    std::memcpy(&slot, &symbol, sizeof slot);
    return true;
}

std::string ExecutableDirectory() {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink does not end the text with a zero byte, so the string is built from the returned
    // length.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return ".";
    }
    std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    // The root slash is kept: /dorvel gives /, while /opt/bin/dorvel gives /opt/bin.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::unique_ptr<DorvelLibrary> DorvelLibrary::Load(const std::string &path, std::string &error) {
    dlerror();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
    // keeps the library's symbols out of later lookups by others. A path without a slash is
    // searched for in the system's library directories.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *reason = dlerror();
        error = "cannot load the library " + path + ": " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    // The object takes the handle before the exports are resolved, so the return for missing
    // exports also closes the library.
    std::unique_ptr<DorvelLibrary> library(new DorvelLibrary(handle, path));
    DorvelExports &e = library->exports_;
    std::vector<std::string> missing;
    Resolve(handle, "Initialize", e.Initialize, missing);
    Resolve(handle, "Finalize", e.Finalize, missing);
    Resolve(handle, "RegisterCallback", e.RegisterCallback, missing);
    Resolve(handle, "UnregisterCallback", e.UnregisterCallback, missing);
    Resolve(handle, "GetBuzzerSetting", e.GetBuzzerSetting, missing);
    Resolve(handle, "SetBuzzerSetting", e.SetBuzzerSetting, missing);
    Resolve(handle, "TestBuzzerRing", e.TestBuzzerRing, missing);
    if (!missing.empty()) {
        error = "the library " + path + " lacks the export" + (missing.size() > 1 ? "s " : " ");
        for (size_t i = 0; i < missing.size(); ++i) {
            error += (i > 0 ? ", " : "") + missing[i];
        }
        return nullptr;
    }
    return library;
}

// Unmaps the code behind exports() unless something else holds the library, so calls through the
// table must have ended by then.
DorvelLibrary::~DorvelLibrary() { dlclose(handle_); }

std::string DefaultLibraryPath() {
    const std::string directory = ExecutableDirectory();
    const std::string beside = directory + "/libDorvel.so";
    if (access(beside.c_str(), F_OK) == 0) {
        return beside;
    }
    const std::string installed = directory + "/" DORVEL_CLI_RELATIVE_LIBDIR "/libDorvel.so.1";
    if (access(installed.c_str(), F_OK) == 0) {
        return installed;
    }
    // Neither file exists, so the load will fail, and its message then names the path beside the
    // program.
    return beside;
}

}  // namespace dorvel_cli

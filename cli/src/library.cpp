#include "library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "terminal_text.h"

#ifndef DORVEL_CLI_RELATIVE_LIBDIR
#define DORVEL_CLI_RELATIVE_LIBDIR "../lib"
#endif

namespace dorvel_cli {

const char kLibrarySoname[] = "libDorvel.so.1";

namespace {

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
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return ".";
    }
    std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The directories searched after the environment variable, in order: the
// program's own directory (a build tree, or a copy with its library), then
// its ../lib and, when the install tree's libdir is another one
// (lib/x86_64-linux-gnu), that one.
std::vector<std::pair<std::string, LibrarySource>> NearbyDirectories(const std::string &directory) {
    // Lexically: /usr/bin/../lib is /usr/lib (the program's directory is
    // the real one, from /proc/self/exe).
    const auto below = [&directory](const char *relative) {
        return std::filesystem::path(directory + "/" + relative).lexically_normal().string();
    };
    std::vector<std::pair<std::string, LibrarySource>> directories = {
        {directory, LibrarySource::Beside}, {below("../lib"), LibrarySource::LibDirectory}};
    if (std::strcmp(DORVEL_CLI_RELATIVE_LIBDIR, "../lib") != 0) {
        directories.emplace_back(below(DORVEL_CLI_RELATIVE_LIBDIR), LibrarySource::LibDirectory);
    }
    return directories;
}

// The first of the library's two names that exists in directory, or empty.
// The soname first: it is what the runtime package installs; the
// unversioned link comes with the development files and build trees.
std::string LibraryIn(const std::string &directory) {
    for (const char *name : {kLibrarySoname, "libDorvel.so"}) {
        std::string path = directory + "/" + name;
        if (access(path.c_str(), F_OK) == 0) {
            return path;
        }
    }
    return std::string();
}

// Where the search looked, for the message when it found nothing.
std::string SearchedPlaces() {
    std::string places = "not named by --library or DORVEL_LIBRARY, not in ";
    const auto directories = NearbyDirectories(ExecutableDirectory());
    for (size_t i = 0; i < directories.size(); ++i) {
        places += (i == 0 ? "" : i + 1 == directories.size() ? " or " : ", ") + directories[i].first;
    }
    return places + ", and not found by the system's library search for " + kLibrarySoname;
}

const char *SourceName(LibrarySource source) {
    switch (source) {
    case LibrarySource::Option:
        return "--library";
    case LibrarySource::Environment:
        return "DORVEL_LIBRARY";
    case LibrarySource::Beside:
        return "beside the program";
    case LibrarySource::LibDirectory:
        return "the program's ../lib";
    case LibrarySource::System:
        break;
    }
    return "the system's library search";
}

// The file the dynamic loader finds for the soname, or empty.
std::string SystemLibraryFile(std::string &reason) {
    dlerror();
    void *handle = dlopen(kLibrarySoname, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *text = dlerror();
        reason = text != nullptr ? text : "not found";
        return "";
    }
    std::string file = kLibrarySoname;
    link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0') {
        file = map->l_name;
    }
    dlclose(handle);
    return file;
}

}  // namespace

std::unique_ptr<DorvelLibrary> DorvelLibrary::Load(const std::string &path, std::string &error) {
    dlerror();
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *reason = dlerror();
        if (path == kLibrarySoname) {
            error = "cannot find the library: " + SearchedPlaces() + " (" +
                    (reason != nullptr ? reason : "unknown error") + ")";
        } else {
            error = "cannot load the library " + path + ": " + (reason != nullptr ? reason : "unknown error");
        }
        return nullptr;
    }
    std::unique_ptr<DorvelLibrary> library(new DorvelLibrary(path));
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

// The handle is not closed: the library stays loaded until the process
// ends. The program loads it once, and unloading it on the way out would
// only cost time (its destructors run at exit all the same).
DorvelLibrary::~DorvelLibrary() = default;

LibraryChoice ChooseLibrary(const std::string &optionPath) {
    if (!optionPath.empty()) {
        return {optionPath, LibrarySource::Option};
    }
    const char *variable = std::getenv("DORVEL_LIBRARY");
    if (variable != nullptr && variable[0] != '\0') {
        return {variable, LibrarySource::Environment};
    }
    // The program's own directory first, on its own: it is where a build
    // tree keeps the library, and the other directories are worked out
    // only when it holds none.
    const std::string directory = ExecutableDirectory();
    std::string path = LibraryIn(directory);
    if (!path.empty()) {
        return {path, LibrarySource::Beside};
    }
    const auto directories = NearbyDirectories(directory);
    for (size_t i = 1; i < directories.size(); ++i) {
        path = LibraryIn(directories[i].first);
        if (!path.empty()) {
            return {path, directories[i].second};
        }
    }
    return {kLibrarySoname, LibrarySource::System};
}

std::string DefaultLibraryPath() { return ChooseLibrary("").path; }

std::string VersionText(const std::string &programVersion, const std::string &optionPath) {
    const LibraryChoice choice = ChooseLibrary(optionPath);
    std::string text = "dorvel " + programVersion + "\nlibrary: ";
    if (choice.source != LibrarySource::System) {
        text += Visible(choice.path) + " (" + SourceName(choice.source) + ")";
        if (access(choice.path.c_str(), F_OK) != 0) {
            text += ", which does not exist";
        }
        return text;
    }
    std::string reason;
    const std::string file = SystemLibraryFile(reason);
    if (file.empty()) {
        return text + "none found: " + SearchedPlaces() + " (" + reason + ")";
    }
    return text + Visible(file) + " (" + SourceName(choice.source) + ")";
}

}  // namespace dorvel_cli

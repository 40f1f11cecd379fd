// Loads libDorvel at run time, as a host program does, and resolves its
// seven exports.
#ifndef DORVEL_CLI_LIBRARY_H
#define DORVEL_CLI_LIBRARY_H

#include <memory>
#include <string>

#include "dorvel.h"

namespace dorvel_cli {

struct DorvelExports {
    DorvelHandle(DORVEL_CALL *Initialize)(const PortApi *port) = nullptr;
    void(DORVEL_CALL *Finalize)(DorvelHandle *handle) = nullptr;
    int32_t(DORVEL_CALL *RegisterCallback)(DorvelHandle engine, ProgressCallback callback, void *user) = nullptr;
    int32_t(DORVEL_CALL *UnregisterCallback)(DorvelHandle engine) = nullptr;
    int32_t(DORVEL_CALL *GetBuzzerSetting)(DorvelHandle engine, BuzzerSetting *setting) = nullptr;
    int32_t(DORVEL_CALL *SetBuzzerSetting)(DorvelHandle engine, const BuzzerSetting *setting) = nullptr;
    int32_t(DORVEL_CALL *TestBuzzerRing)(DorvelHandle engine, const BuzzerRingParam *ring) = nullptr;
};

class DorvelLibrary {
public:
    // Opens the library at path and resolves every export. On failure
    // returns null and describes the failure in error. The library stays
    // loaded until the process ends, also once this object is gone.
    static std::unique_ptr<DorvelLibrary> Load(const std::string &path, std::string &error);
    ~DorvelLibrary();
    DorvelLibrary(const DorvelLibrary &) = delete;
    DorvelLibrary &operator=(const DorvelLibrary &) = delete;

    const DorvelExports &exports() const { return exports_; }
    const std::string &path() const { return path_; }

private:
    explicit DorvelLibrary(std::string path) : path_(std::move(path)) {}
    std::string path_;
    DorvelExports exports_;
};

// Where the library to load comes from, in the order of the search.
enum class LibrarySource {
    Option,       // --library PATH
    Environment,  // the environment variable DORVEL_LIBRARY (when not empty)
    Beside,       // libDorvel.so.1 or libDorvel.so in the program's directory
    LibDirectory, // the same in ../lib, or the libdir of the program's install tree
    System,       // dlopen("libDorvel.so.1"): LD_LIBRARY_PATH, the runpath, ld.so.cache
};

struct LibraryChoice {
    std::string path;  // for System the bare soname, which dlopen searches for
    LibrarySource source = LibrarySource::System;
};

// The soname of the library, which the system's search looks for.
extern const char kLibrarySoname[];

// Chooses the library: optionPath when not empty, else DORVEL_LIBRARY when
// set and not empty, else the first of the files beside the program and in
// its ../lib that exists, else the soname for the system's search. A path
// that was named (option or variable) is taken as it is, even when missing,
// so that a wrong name is reported rather than passed over.
LibraryChoice ChooseLibrary(const std::string &optionPath);

// ChooseLibrary("").path: the library when --library is not given.
std::string DefaultLibraryPath();

// What --version prints: "dorvel VERSION", then "library: PATH (SOURCE)"
// naming the file that would be loaded (for the system's search, the file
// the dynamic loader finds), or saying that none was found and where the
// search looked.
std::string VersionText(const std::string &programVersion, const std::string &optionPath);

}  // namespace dorvel_cli

#endif

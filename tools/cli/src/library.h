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
    // returns null and describes the failure in error.
    static std::unique_ptr<DorvelLibrary> Load(const std::string &path, std::string &error);
    ~DorvelLibrary();
    DorvelLibrary(const DorvelLibrary &) = delete;
    DorvelLibrary &operator=(const DorvelLibrary &) = delete;

    const DorvelExports &exports() const { return exports_; }
    const std::string &path() const { return path_; }

private:
    DorvelLibrary(void *handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void *handle_;
    std::string path_;
    DorvelExports exports_;
};

// The library beside this program: libDorvel.so in the directory of the
// running executable, else in ../lib relative to it (an installed tree).
std::string DefaultLibraryPath();

}  // namespace dorvel_cli

#endif

#include "serial_library.h"

#include <dlfcn.h>

#include <cstring>

namespace dorvel::port {
namespace {

// The soname the Debian package libserialport0 installs; the one the
// headers of libserialport-dev belong to.
constexpr const char *kSoname = "libserialport.so.0";

template <typename Fn>
bool Resolve(void *handle, const char *name, Fn &slot, std::string &missing) {
    void *symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        missing += (missing.empty() ? "" : ", ") + std::string(name);
        return false;
    }
    // POSIX guarantees that an object pointer from dlsym converts to a
    // function pointer.
    static_assert(sizeof(Fn) == sizeof(void *), "function and object pointers differ in size");
    std::memcpy(&slot, &symbol, sizeof slot);
    return true;
}

struct Loaded {
    SerialPortLibrary library{};
    bool ok = false;
    std::string error;
};

Loaded Load() {
    Loaded result;
    void *handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *reason = dlerror();
        result.error = std::string("cannot load ") + kSoname + " for the serial port: " +
                       (reason != nullptr ? reason : "unknown error") + ". Install the package libserialport0.";
        return result;
    }
    SerialPortLibrary &f = result.library;
    std::string missing;
    Resolve(handle, "sp_get_port_by_name", f.get_port_by_name, missing);
    Resolve(handle, "sp_free_port", f.free_port, missing);
    Resolve(handle, "sp_open", f.open, missing);
    Resolve(handle, "sp_close", f.close, missing);
    Resolve(handle, "sp_get_port_handle", f.get_port_handle, missing);
    Resolve(handle, "sp_set_baudrate", f.set_baudrate, missing);
    Resolve(handle, "sp_set_bits", f.set_bits, missing);
    Resolve(handle, "sp_set_parity", f.set_parity, missing);
    Resolve(handle, "sp_set_stopbits", f.set_stopbits, missing);
    Resolve(handle, "sp_set_flowcontrol", f.set_flowcontrol, missing);
    Resolve(handle, "sp_flush", f.flush, missing);
    Resolve(handle, "sp_last_error_message", f.last_error_message, missing);
    Resolve(handle, "sp_free_error_message", f.free_error_message, missing);
    Resolve(handle, "sp_list_ports", f.list_ports, missing);
    Resolve(handle, "sp_free_port_list", f.free_port_list, missing);
    Resolve(handle, "sp_get_port_name", f.get_port_name, missing);
    Resolve(handle, "sp_get_port_description", f.get_port_description, missing);
    Resolve(handle, "sp_get_port_transport", f.get_port_transport, missing);
    Resolve(handle, "sp_get_port_usb_vid_pid", f.get_port_usb_vid_pid, missing);
    Resolve(handle, "sp_get_port_usb_manufacturer", f.get_port_usb_manufacturer, missing);
    Resolve(handle, "sp_get_port_usb_product", f.get_port_usb_product, missing);
    Resolve(handle, "sp_get_port_usb_serial", f.get_port_usb_serial, missing);
    if (!missing.empty()) {
        dlclose(handle);
        result.error = std::string(kSoname) + " lacks " + missing + ": install libserialport0 0.1.1 or later.";
        return result;
    }
    // The handle stays open: the ports opened through it live until the
    // process ends.
    result.ok = true;
    return result;
}

}  // namespace

const SerialPortLibrary *LoadSerialPortLibrary(std::string &error) {
    // Loaded once, on the first call; a function-local static is safe when
    // several printers open serial ports on their threads at once.
    static const Loaded loaded = Load();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.library;
}

}  // namespace dorvel::port

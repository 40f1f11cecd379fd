// The machine's serial lines and USB printer-class devices, or those that
// targets name (dorvel_port_list_devices), from port_listing.h.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "front.h"
#include "port_listing.h"

namespace dorvel::port {
namespace {

// A device as the host reads it, with the texts it points into.
struct DeviceRecord : DorvelPortDevice {
    DeviceInfo info;
    std::string missingText;

    // The strings are moved into the record before the body takes their c_str(), so each pointer
    // aims at the record's own text. That holds only while the record stays at its address and its
    // strings are unchanged: a short string may keep its characters inside itself, and moving the
    // record would leave the pointers behind.
    DeviceRecord(DeviceInfo from, std::string why)
        : DorvelPortDevice{}, info(std::move(from)), missingText(std::move(why)) {
        path = info.path.c_str();
        kind = info.kind == DeviceKind::UsbPrinter ? DORVEL_PORT_KIND_USBLP : DORVEL_PORT_KIND_SERIAL;
        present = info.present ? 1 : 0;
        missing = missingText.c_str();
        description = info.description.c_str();
        usb_vendor = info.usbVendor.c_str();
        usb_product = info.usbProduct.c_str();
        manufacturer = info.manufacturer.c_str();
        product = info.product.c_str();
        serial_number = info.serialNumber.c_str();
        other_kind = info.otherKind.c_str();
    }
};

struct ListRecord : DorvelPortDeviceList {
    // Held by pointer so that growing the vector moves only the unique_ptrs; the records, and the
    // texts the host reads through them, keep their addresses.
    std::vector<std::unique_ptr<DeviceRecord>> records;
    std::vector<const DorvelPortDevice *> pointers;
    std::string noteText;

    void Add(DeviceInfo info, std::string missingReason) {
        records.emplace_back(new DeviceRecord(std::move(info), std::move(missingReason)));
    }
    // Must run once, after the last Add and the last write to noteText: a second run would append
    // every pointer again, and a later change to the vector or the text could leave devices or
    // note dangling.
    void Seal() {
        for (const auto &record : records) {
            pointers.push_back(record.get());
        }
        count = static_cast<uint32_t>(pointers.size());
        devices = pointers.data();
        note = noteText.c_str();
    }
};

}  // namespace
}  // namespace dorvel::port

extern "C" {

DORVEL_PORT_API int32_t dorvel_port_list_devices(const DorvelPortTarget *const *targets, uint32_t count,
                                                 DorvelPortDeviceList **list) {
    using namespace dorvel::port;
    if (list == nullptr) {
        return Fail(DORVEL_PORT_ERR_ARGUMENT, "dorvel_port_list_devices: no place for the list (list is null)");
    }
    *list = nullptr;
    // A null targets is fine when count is 0, which asks for the whole machine's devices.
    if (targets == nullptr && count > 0) {
        return Fail(DORVEL_PORT_ERR_ARGUMENT, "dorvel_port_list_devices: no targets (targets is null)");
    }
    try {
        // Every target is checked before the first device is examined, so a network target at
        // index 2, say, fails the whole call and leaves *list null.
        for (uint32_t i = 0; i < count; ++i) {
            if (targets[i] == nullptr) {
                return Fail(DORVEL_PORT_ERR_ARGUMENT, "dorvel_port_list_devices: target " + std::to_string(i) +
                                                          " is null");
            }
            // The cast inside RecordOf checks nothing: each target must be the base of a
            // TargetRecord.
            const PortKind kind = RecordOf(*targets[i]).target.kind;
            if (kind != PortKind::Serial && kind != PortKind::UsbPrinter) {
                return Fail(DORVEL_PORT_ERR_ARGUMENT, std::string(targets[i]->uri) +
                                                          ": names no device (a serial line or a USB printer)");
            }
        }
        // Owned here until release(), so an exception on the way frees the half-filled list.
        std::unique_ptr<ListRecord> made(new ListRecord);
        *static_cast<DorvelPortDeviceList *>(made.get()) = DorvelPortDeviceList{};
        if (count == 0) {
            for (DeviceInfo &device : ListDevices(made->noteText)) {
                made->Add(std::move(device), "");
            }
        }
        // One record per target, in the caller's order and with repeats kept, so devices[i]
        // answers targets[i] even when nothing is there.
        for (uint32_t i = 0; i < count; ++i) {
            const PortTarget &target = RecordOf(*targets[i]).target;
            std::string missingReason;
            DeviceInfo device = DescribeDevice(
                target.path, target.kind == PortKind::UsbPrinter ? DeviceKind::UsbPrinter : DeviceKind::Serial,
                made->noteText, missingReason);
            made->Add(std::move(device), std::move(missingReason));
        }
        // Sealing allocates and may throw, so it comes while made still owns the list.
        made->Seal();
        *list = made.release();
        return DORVEL_PORT_OK;
    } catch (const std::bad_alloc &) {
        return Fail(DORVEL_PORT_ERR_MEMORY, "dorvel_port_list_devices: out of memory");
    } catch (...) {
        return Fail(DORVEL_PORT_ERR_IO, "dorvel_port_list_devices: an unforeseen failure");
    }
}

DORVEL_PORT_API void dorvel_port_free_devices(DorvelPortDeviceList *list) {
    // Deleted as the type it was created as, which also frees the records and every text the host
    // read through the list. A null list does nothing.
    delete static_cast<dorvel::port::ListRecord *>(list);
}

}  // extern "C"

// What sysfs tells of a USB device above a tty or usbmisc entry, read from
// a tree made here in the layout of /sys/devices.
#include <gtest/gtest.h>

#include <filesystem>

#include "port_listing.h"
#include "scratch_dir.h"

namespace dorvel::port {
namespace {

namespace fs = std::filesystem;

class SysfsTree : public ::testing::Test {
protected:
    void SetUp() override {
        // A USB serial adapter: its tty two folders below the USB device.
        const std::string device = top + "/pci0000:00/0000:00:14.0/usb1/1-2";
        fs::create_directories(device + "/1-2:1.0/ttyUSB0/tty/ttyUSB0");
        dorvel_port_test::WriteFile(device + "/idVendor", "0403\n");
        dorvel_port_test::WriteFile(device + "/idProduct", "6001\n");
        dorvel_port_test::WriteFile(device + "/manufacturer", "FTDI\n");
        dorvel_port_test::WriteFile(device + "/product", "FT232R USB UART\n");
        dorvel_port_test::WriteFile(device + "/serial", "A9X1B2\n");
        // A USB printer without strings but its ids.
        const std::string printer = top + "/pci0000:00/0000:00:14.0/usb1/1-3";
        fs::create_directories(printer + "/1-3:1.0/usbmisc/lp0");
        dorvel_port_test::WriteFile(printer + "/idVendor", "0519\n");
        dorvel_port_test::WriteFile(printer + "/idProduct", "0001\n");
        // A serial port on the board: no USB device above it, but an
        // idVendor above the top (outside /sys/devices), which is not read.
        fs::create_directories(top + "/pnp0/00:00/tty/ttyS0");
        dorvel_port_test::WriteFile(dir.path() + "/sys/idVendor", "ffff\n");
    }

    dorvel_port_test::ScratchDir dir;
    const std::string top = dir.path() + "/sys/devices";
};

struct Expected {
    const char *name;
    std::string below;  // the folder under top to start from
    std::vector<std::string> fields;  // vendor, product id, manufacturer, product, serial number
};

void PrintTo(const Expected &value, std::ostream *out) { *out << value.name; }

class UsbStrings : public SysfsTree, public ::testing::WithParamInterface<Expected> {};

TEST_P(UsbStrings, AreThoseOfTheFirstFolderUpwardsWithAnIdVendor) {
    DeviceInfo info;
    platform::UsbStringsAbove(top + GetParam().below, top, info);
    EXPECT_EQ((std::vector<std::string>{info.usbVendor, info.usbProduct, info.manufacturer, info.product,
                                        info.serialNumber}),
              GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, UsbStrings,
    ::testing::Values(
        Expected{"SerialAdapterFromItsInterface", "/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0",
                 {"0403", "6001", "FTDI", "FT232R USB UART", "A9X1B2"}},
        Expected{"SerialAdapterFromItsTty", "/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0",
                 {"0403", "6001", "FTDI", "FT232R USB UART", "A9X1B2"}},
        Expected{"PrinterWithoutStrings", "/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/usbmisc/lp0",
                 {"0519", "0001", "", "", ""}},
        Expected{"NoUsbDeviceUpToTheTop", "/pnp0/00:00/tty/ttyS0", {"", "", "", "", ""}}),
    [](const ::testing::TestParamInfo<Expected> &param) { return std::string(param.param.name); });

TEST_F(SysfsTree, AFolderOutsideTheTopIsNotRead) {
    DeviceInfo info;
    platform::UsbStringsAbove(dir.path() + "/sys/devices-not/x", top, info);
    EXPECT_EQ(info.usbVendor, "");
}

}  // namespace
}  // namespace dorvel::port

// What sysfs tells of a USB device above a tty or usbmisc entry, and of the
// class of a character device, read from a tree made here in the layout of
// /sys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "device_check.h"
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

// What sysfs (made here) says of /dev/null, device 1:3, and the check of a
// serial port's or a USB printer's device that follows from it.
enum class Sysfs { UsbPrinter, Terminal, Memory, NamesNotThisOne, Absent };

struct KindCase {
    const char *name;
    Sysfs sysfs;
    std::string path;  // "": /dev/null; "FILE", "FOLDER", "MISSING": in the scratch folder
    DeviceCheck::Outcome serial;
    DeviceCheck::Outcome printer;
    std::string what;  // the check's text, the same for both kinds where not Fits
};

void PrintTo(const KindCase &value, std::ostream *out) { *out << value.name; }

class DeviceKindCheck : public ::testing::TestWithParam<KindCase> {
protected:
    // /sys/dev/char/1:3 as a link to the device's folder, with its class
    // (subsystem) and, for a USB device, its interface's class.
    void MakeSysfs(Sysfs sysfs) {
        if (sysfs == Sysfs::Absent) {
            return;
        }
        fs::create_directories(root + "/dev/char");
        if (sysfs == Sysfs::NamesNotThisOne) {
            return;
        }
        const std::string className = sysfs == Sysfs::UsbPrinter ? "usbmisc" : sysfs == Sysfs::Terminal ? "tty" : "mem";
        const std::string interface = root + "/devices/pci0000:00/usb1/1-3/1-3:1.0";
        const std::string device = sysfs == Sysfs::UsbPrinter ? interface + "/usbmisc/lp0" : root + "/devices/virtual/x";
        fs::create_directories(device);
        fs::create_directories(root + "/class/" + className);
        fs::create_directory_symlink(root + "/class/" + className, device + "/subsystem");
        if (sysfs == Sysfs::UsbPrinter) {
            dorvel_port_test::WriteFile(interface + "/bInterfaceClass", "07\n");
            fs::create_directory_symlink(interface, device + "/device");
        }
        fs::create_directory_symlink(device, root + "/dev/char/1:3");
    }

    dorvel_port_test::ScratchDir dir;
    const std::string root = dir.path() + "/sys";
};

TEST_P(DeviceKindCheck, FollowsWhatTheSystemNamesTheDevice) {
    const KindCase &check = GetParam();
    MakeSysfs(check.sysfs);
    dorvel_port_test::WriteFile(dir.File("FILE"), "");
    fs::create_directory(dir.File("FOLDER"));
    const std::string path = check.path.empty() ? "/dev/null" : dir.File(check.path);
    for (const DeviceKind kind : {DeviceKind::Serial, DeviceKind::UsbPrinter}) {
        SCOPED_TRACE(kind == DeviceKind::Serial ? "serial" : "usb-printer");
        const DeviceCheck got = CheckDeviceKind(path, kind, root);
        const DeviceCheck::Outcome expected = kind == DeviceKind::Serial ? check.serial : check.printer;
        EXPECT_EQ(got.outcome, expected);
        EXPECT_EQ(got.what, expected == DeviceCheck::Outcome::Fits ? "" : check.what);
    }
}

using Outcome = DeviceCheck::Outcome;

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceKindCheck,
    ::testing::Values(
        KindCase{"UsbPrinterInterface", Sysfs::UsbPrinter, "", Outcome::Other, Outcome::Fits,
                 "a character device of the class usbmisc"},
        KindCase{"Terminal", Sysfs::Terminal, "", Outcome::Fits, Outcome::Other, "a terminal"},
        KindCase{"MemoryDevice", Sysfs::Memory, "", Outcome::Other, Outcome::Other,
                 "a character device of the class mem"},
        KindCase{"NotNamedWhereOthersAre", Sysfs::NamesNotThisOne, "", Outcome::Other, Outcome::Other,
                 "a character device the system names nothing"},
        KindCase{"NoSysfsTheOpenDecides", Sysfs::Absent, "", Outcome::Fits, Outcome::Fits, ""},
        KindCase{"RegularFile", Sysfs::Absent, "FILE", Outcome::Other, Outcome::Other, "a regular file"},
        KindCase{"Directory", Sysfs::Terminal, "FOLDER", Outcome::Other, Outcome::Other, "a directory"},
        KindCase{"Missing", Sysfs::Terminal, "MISSING", Outcome::Missing, Outcome::Missing,
                 "No such file or directory"}),
    [](const ::testing::TestParamInfo<KindCase> &param) { return std::string(param.param.name); });

// A pseudo-terminal, which sysfs does not name, stands in for either kind.
TEST_F(SysfsTree, APseudoTerminalFitsEitherKind) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    fs::create_directories(dir.path() + "/sys/dev/char");
    EXPECT_EQ(CheckDeviceKind(terminal, DeviceKind::Serial, dir.path() + "/sys").outcome, DeviceCheck::Outcome::Fits);
    EXPECT_EQ(CheckDeviceKind(terminal, DeviceKind::UsbPrinter, dir.path() + "/sys").outcome,
              DeviceCheck::Outcome::Fits);
    close(master);
}

}  // namespace
}  // namespace dorvel::port

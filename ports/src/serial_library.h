// libserialport, loaded when the first serial port is opened (or the ports
// present are listed) rather than at every start of dorvel: the functions
// dorvel calls, resolved by name.
#ifndef DORVEL_PORT_SERIAL_LIBRARY_H
#define DORVEL_PORT_SERIAL_LIBRARY_H

#include <libserialport.h>

#include <string>

namespace dorvel::port {

struct SerialPortLibrary {
    decltype(&::sp_get_port_by_name) get_port_by_name;
    decltype(&::sp_free_port) free_port;
    decltype(&::sp_open) open;
    decltype(&::sp_close) close;
    decltype(&::sp_get_port_handle) get_port_handle;
    decltype(&::sp_set_baudrate) set_baudrate;
    decltype(&::sp_set_bits) set_bits;
    decltype(&::sp_set_parity) set_parity;
    decltype(&::sp_set_stopbits) set_stopbits;
    decltype(&::sp_set_flowcontrol) set_flowcontrol;
    decltype(&::sp_flush) flush;
    decltype(&::sp_last_error_message) last_error_message;
    decltype(&::sp_free_error_message) free_error_message;
    // Listing the ports present and what is known of each.
    decltype(&::sp_list_ports) list_ports;
    decltype(&::sp_free_port_list) free_port_list;
    decltype(&::sp_get_port_name) get_port_name;
    decltype(&::sp_get_port_description) get_port_description;
    decltype(&::sp_get_port_transport) get_port_transport;
    decltype(&::sp_get_port_usb_vid_pid) get_port_usb_vid_pid;
    decltype(&::sp_get_port_usb_manufacturer) get_port_usb_manufacturer;
    decltype(&::sp_get_port_usb_product) get_port_usb_product;
    decltype(&::sp_get_port_usb_serial) get_port_usb_serial;
};

// The library, loaded on the first call (from any thread) and kept for the
// life of the process; null with a message in error when it cannot be
// loaded or lacks a function.
const SerialPortLibrary *LoadSerialPortLibrary(std::string &error);

}  // namespace dorvel::port

#endif

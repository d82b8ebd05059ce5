#pragma once
// The USB HID layer as the machine layer sees it: exactly the hidapi calls the
// connection and the write path use (initialise, enumerate every interface
// with its report lengths, open by path, read with a time-out, write, close).
//
// The program installs the hidapi backend (platform/hidapi/) at start-up;
// tests install the simulated one (tests/sim/). Until one is installed the
// backend in force is an empty one that lists no interface and opens nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One HID interface as the enumeration lists it. Texts are UTF-8.
struct THidDeviceInfo
{
    std::string Path;  // what OpenPath takes; on Linux the hidraw node, "/dev/hidrawN"
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    std::string SerialNumber;
    uint16_t ReleaseNumber = 0;  // binary-coded decimal, as USB gives it
    std::string Manufacturer;
    std::string Product;
    uint16_t UsagePage = 0;
    uint16_t Usage = 0;
    // Report lengths in bytes, the report id byte included (0: the interface
    // has no report of that kind); see platform/HidDescriptor.h.
    uint16_t InputReportLength = 0;
    uint16_t OutputReportLength = 0;
    uint16_t FeatureReportLength = 0;
    int32_t InterfaceNumber = -1;  // -1 when the path names none
};

// An open HID interface. Destroying the object closes it (hid_close).
// ReadTimeout may run on one thread while Write runs on another; writes are
// serialised by the caller.
class THidDevice
{
public:
    virtual ~THidDevice() = default;

    // hid_read_timeout: waits at most timeoutMs for an input report and copies
    // at most length bytes of it. Returns the bytes read, 0 on time-out, -1 on
    // failure (a pulled cable reads as a failure).
    virtual int ReadTimeout(uint8_t* buffer, std::size_t length, int timeoutMs) = 0;

    // hid_write: data[0] is the report id (0 for an unnumbered report), the
    // report's bytes follow. Returns the bytes written or -1.
    virtual int Write(const uint8_t* data, std::size_t length) = 0;

    // The interface's report lengths, as THidDeviceInfo gives them.
    virtual uint16_t InputReportLength() const = 0;
    virtual uint16_t OutputReportLength() const = 0;
};

class THidBackend
{
public:
    virtual ~THidBackend() = default;

    // hid_init. True on success.
    virtual bool Init() = 0;

    // hid_enumerate with vendor and product id 0 (every interface) and
    // hid_free_enumeration: every HID interface present, in the system's order.
    virtual std::vector<THidDeviceInfo> Enumerate() = 0;

    // hid_open_path. Null when the interface cannot be opened.
    virtual std::unique_ptr<THidDevice> OpenPath(const std::string& path) = 0;
};

// The backend in force. Installed on the GUI thread before any connection.
THidBackend& GetHidBackend();

// Installs a backend (nullptr restores the empty one). The backend must
// outlive every device it opened.
void SetHidBackend(THidBackend* backend);

#include "platform/hidapi/HidapiBackend.h"

#include <hidapi/hidapi.h>

#include <mutex>
#include <set>
#include <utility>

#include "platform/HidDescriptor.h"
#include "platform/Text.h"

namespace {

// hidapi hands its strings out as wchar_t, which is UTF-32 on Linux.
std::string WideToUtf8(const wchar_t* text)
{
    std::u16string units;
    for (; text != nullptr && *text != 0; ++text) {
        char32_t c = char32_t(*text);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            units += char16_t(0xD800 + (c >> 10));
            units += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            units += char16_t(c);
        }
    }
    return Utf16ToUtf8(units.c_str(), units.size());
}

THidReportLengths LengthsOfNode(const std::string& path)
{
    THidReportLengths lengths;
    const std::string descriptor = HidrawReportDescriptorPath(path);
    if (!descriptor.empty())
        ReadHidReportLengths(descriptor, lengths);  // a malformed tail keeps what parsed
    return lengths;
}

struct THidapiCloser
{
    void operator()(hid_device* device) const { hid_close(device); }
};
using THidapiHandle = std::unique_ptr<hid_device, THidapiCloser>;

// hidapi keeps the text of a device's last error in the hid_device and frees
// and replaces it in every read and write, so a read on one thread and a write
// on another must not share one hid_device. An interface used in both
// directions therefore gets a second handle for writing; hidraw lets a node be
// opened more than once, and every open handle receives the input reports.
class THidapiDevice final : public THidDevice
{
public:
    THidapiDevice(THidapiHandle readHandle, THidapiHandle writeHandle, THidReportLengths lengths)
        : FReadHandle(std::move(readHandle)), FWriteHandle(std::move(writeHandle)), FLengths(lengths)
    {}

    int ReadTimeout(uint8_t* buffer, std::size_t length, int timeoutMs) override
    {
        return hid_read_timeout(FReadHandle.get(), buffer, length, timeoutMs);
    }

    int Write(const uint8_t* data, std::size_t length) override
    {
        hid_device* handle = FWriteHandle ? FWriteHandle.get() : FReadHandle.get();
        return hid_write(handle, data, length);
    }

    uint16_t InputReportLength() const override { return FLengths.Input; }
    uint16_t OutputReportLength() const override { return FLengths.Output; }

private:
    THidapiHandle FReadHandle;  // also the write handle of a one-direction interface
    THidapiHandle FWriteHandle;  // only for an interface with input and output reports
    THidReportLengths FLengths;
};

class THidapiBackend final : public THidBackend
{
public:
    bool Init() override { return hid_init() == 0; }

    std::vector<THidDeviceInfo> Enumerate() override
    {
        std::vector<THidDeviceInfo> list;
        hid_device_info* first = hid_enumerate(0, 0);
        // hidapi lists a node once per top-level collection; the report
        // lengths belong to the node, so it is listed once.
        std::set<std::string> seen;
        for (const hid_device_info* entry = first; entry != nullptr; entry = entry->next) {
            if (entry->path == nullptr || !seen.insert(entry->path).second)
                continue;
            THidDeviceInfo info;
            info.Path = entry->path;
            info.VendorId = entry->vendor_id;
            info.ProductId = entry->product_id;
            info.SerialNumber = WideToUtf8(entry->serial_number);
            info.ReleaseNumber = entry->release_number;
            info.Manufacturer = WideToUtf8(entry->manufacturer_string);
            info.Product = WideToUtf8(entry->product_string);
            info.UsagePage = entry->usage_page;
            info.Usage = entry->usage;
            const THidReportLengths lengths = LengthsOfNode(info.Path);
            info.InputReportLength = lengths.Input;
            info.OutputReportLength = lengths.Output;
            info.FeatureReportLength = lengths.Feature;
            info.InterfaceNumber = entry->interface_number;
            list.push_back(std::move(info));
        }
        hid_free_enumeration(first);
        return list;
    }

    std::unique_ptr<THidDevice> OpenPath(const std::string& path) override
    {
        THidapiHandle readHandle(hid_open_path(path.c_str()));
        if (!readHandle)
            return nullptr;
        const THidReportLengths lengths = LengthsOfNode(path);
        THidapiHandle writeHandle;
        if (lengths.Input != 0 && lengths.Output != 0) {
            writeHandle.reset(hid_open_path(path.c_str()));
            if (!writeHandle)
                return nullptr;
        }
        return std::make_unique<THidapiDevice>(std::move(readHandle), std::move(writeHandle), lengths);
    }
};

}  // namespace

THidBackend& GetHidapiBackend()
{
    static THidapiBackend& backend = *new THidapiBackend;  // never destroyed: the reader thread reads through it
    return backend;
}

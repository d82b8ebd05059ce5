// The registry: the ten driver objects, the map from USB ids to them, and the
// selected one.
//
// The objects are created once by CreateDeviceRegistry and live until the
// process ends. Index 0 is the base object, which exists from program start so
// that GetCurrentDevice never returns null. The map is filled from each
// object's GetUsbIds and never changes afterwards, so it is read without a
// lock; the selected index is one atomic integer written by the GUI thread and
// read by every thread.
//
// The table below is the one place that says which families exist: their
// registry index, USB ids, display name and the factory of their driver.

#include <memory>
#include <mutex>

#include "devices/Driver.h"
#include "devices/Ddumxv1Driver.h"
#include "devices/Ddxmxv5Driver.h"
#include "devices/Nvumskv1Driver.h"
#include "devices/Nvxmxv2Driver.h"
#include "devices/Lf77Driver.h"
#include "devices/Rnrmv4Driver.h"
#include "devices/Stb4100Driver.h"
#include "devices/Stb5100Driver.h"
#include "devices/WixhcDriver.h"

namespace {

struct TDriverFamily
{
    int Index;
    std::array<TUsbId, 2> Ids;
    int IdCount;
    std::string_view Name;
    std::unique_ptr<TBaseDevice> (*Create)();  // nullptr only for the base object
};

template <class TDriver>
std::unique_ptr<TBaseDevice> MakeDriver()
{
    return std::make_unique<TDriver>();
}

// clang-format off
constexpr std::array<TDriverFamily, DeviceRegistrySize> DriverFamilies = {{
    {DeviceIndexBase,     {},                                                      0, {},                         nullptr},
    {DeviceIndexDDUMxV1,  {MakeUsbId(0x8888, 0x0006), MakeUsbId(0x8888, 0x0000)}, 2, "DDREAMCNC|DDUMxV1",        MakeDriver<TDevDDUMxV1>},
    {DeviceIndexDDxMxV5,  {MakeUsbId(0xC251, 0x2201)},                             1, "DDREAMCNC|DDxMxV5",        MakeDriver<TDevDDxMxV5>},
    {DeviceIndexSTB4100,  {MakeUsbId(0xA720, 0xF803)},                             1, "USB MOTION CARD|STB4100",  MakeDriver<TDevSTB4100>},
    {DeviceIndexSTB5100,  {MakeUsbId(0x3698, 0x0107), MakeUsbId(0x3698, 0x0000)}, 2, "USB MOTION CARD|STB5100",  MakeDriver<TDevSTB5100>},
    {DeviceIndexNVxMxV2,  {MakeUsbId(0xC251, 0x0000), MakeUsbId(0xC252, 0x0000)}, 2, "NOVUSUN|NVxMxV2",          MakeDriver<TDevNVxMxV2>},
    {DeviceIndexLF77,     {MakeUsbId(0x0483, 0x5750), MakeUsbId(0x0483, 0x0000)}, 2, "Leafboy77|EDG381",         MakeDriver<TDevLF77>},
    {DeviceIndexRNRMV4,   {MakeUsbId(0xA720, 0xF805)},                             1, "RNR MOTION CARD|RNRMV4",   MakeDriver<TDevRNRMV4>},
    {DeviceIndexNVUMSKV1, {MakeUsbId(0xC252, 0x3302)},                             1, "NOVUSUN|NVUMSKV1",         MakeDriver<TDevNVUMSKV1>},
    {DeviceIndexWiXHC,    {MakeUsbId(0x10CE, 0xEB7A)},                             1, "WiXHC|PMK-V",              MakeDriver<TDevWiXHC>},
}};
// clang-format on

constexpr bool FamiliesInIndexOrder()
{
    for (int index = 0; index < DeviceRegistrySize; ++index)
        if (DriverFamilies[size_t(index)].Index != index)
            return false;
    return true;
}
static_assert(FamiliesInIndexOrder(), "the family table is indexed by registry index");

std::unique_ptr<TBaseDevice> CreateFamilyDriver(int index)
{
    const TDriverFamily& family = DriverFamilies[size_t(index)];
    return family.Create ? family.Create() : std::make_unique<TBaseDevice>();
}

struct TRegistry
{
    TBaseDevice BaseObject;  // index 0, from program start
    std::array<std::unique_ptr<TBaseDevice>, DeviceRegistrySize> Drivers;  // 1..9 once created
    std::array<TBaseDevice*, DeviceRegistrySize> DeviceRegistry{};
    std::map<TUsbId, int> IdMap;
    std::once_flag Created;
};

TRegistry& Registry()
{
    // Never destroyed: the reader thread decodes reports into the drivers
    // until it is stopped, which may be after static destruction began.
    static TRegistry& registry = *new TRegistry;
    return registry;
}

std::atomic<int> CurrentDeviceIndex{-1};

// Exact id first, then the vendor-wide id; -1 when neither is known.
int LookupDevice(uint16_t vendor, uint16_t product)
{
    const auto& map = Registry().IdMap;
    auto found = map.find(MakeUsbId(vendor, product));
    if (found == map.end())
        found = map.find(MakeUsbId(vendor, 0));
    return found == map.end() ? -1 : found->second;
}

}  // namespace

void CreateDeviceRegistry()
{
    TRegistry& registry = Registry();
    std::call_once(registry.Created, [&registry] {
        registry.DeviceRegistry[0] = &registry.BaseObject;
        for (int index = 1; index < DeviceRegistrySize; ++index) {
            registry.Drivers[size_t(index)] = CreateFamilyDriver(index);
            registry.DeviceRegistry[size_t(index)] = registry.Drivers[size_t(index)].get();
        }
        // A later index overwrites an earlier one with the same key.
        for (int index = 0; index < DeviceRegistrySize; ++index)
            for (TUsbId id : registry.DeviceRegistry[size_t(index)]->GetUsbIds())
                registry.IdMap[id] = index;
    });
}

std::span<const TUsbId> FamilyUsbIds(int index)
{
    if (index < 0 || index >= DeviceRegistrySize)
        return {};
    const TDriverFamily& family = DriverFamilies[size_t(index)];
    return std::span<const TUsbId>(family.Ids.data(), size_t(family.IdCount));
}

std::string_view FamilyName(int index)
{
    if (index < 0 || index >= DeviceRegistrySize)
        return {};
    return DriverFamilies[size_t(index)].Name;
}

TBaseDevice* GetRegisteredDevice(int index)
{
    if (index == 0)
        return &Registry().BaseObject;
    if (index < 0 || index >= DeviceRegistrySize)
        return nullptr;
    return Registry().DeviceRegistry[size_t(index)];
}

const std::map<TUsbId, int>& DeviceIdMap() { return Registry().IdMap; }

bool SelectDevice(uint16_t vendor, uint16_t product)
{
    int index = LookupDevice(vendor, product);
    CurrentDeviceIndex.store(index);
    return index >= 0;
}

bool IsKnownDevice(uint16_t vendor, uint16_t product) { return LookupDevice(vendor, product) >= 0; }

TBaseDevice* FindDevice(uint16_t vendor, uint16_t product)
{
    int index = LookupDevice(vendor, product);
    return index < 0 ? nullptr : GetRegisteredDevice(index);
}

std::string GetDeviceName(uint16_t vendor, uint16_t product)
{
    TBaseDevice* device = FindDevice(vendor, product);
    return device ? std::string(device->GetName()) : std::string();
}

TBaseDevice* GetCurrentDevice()
{
    TBaseDevice* device = GetRegisteredDevice(CurrentDeviceIndex.load());
    return device ? device : &Registry().BaseObject;
}

int GetCurrentDeviceIndex()
{
    int index = CurrentDeviceIndex.load();
    return index < 0 ? 0 : index;
}

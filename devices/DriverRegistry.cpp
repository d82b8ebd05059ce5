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
// registry index, their capability row (name, USB ids, figures, pins, status
// layout; written in each driver's header) and the factory of their driver.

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

// A family: its registry index, its capability row (in its driver's header)
// and the factory of its driver.
struct TDriverFamily
{
    int Index;
    const TDeviceCapabilities* Capabilities;
    std::unique_ptr<TBaseDevice> (*Create)();  // nullptr only for the base object
};

template <class TDriver>
std::unique_ptr<TBaseDevice> MakeDriver()
{
    return std::make_unique<TDriver>();
}

constexpr std::array<TDriverFamily, DeviceRegistrySize> DriverFamilies = {{
    {DeviceIndexBase, &NoDeviceCapabilities, nullptr},
    {DeviceIndexDDUMxV1, &TDevDDUMxV1::Family, MakeDriver<TDevDDUMxV1>},
    {DeviceIndexDDxMxV5, &TDevDDxMxV5::Family, MakeDriver<TDevDDxMxV5>},
    {DeviceIndexSTB4100, &TDevSTB4100::Family, MakeDriver<TDevSTB4100>},
    {DeviceIndexSTB5100, &TDevSTB5100::Family, MakeDriver<TDevSTB5100>},
    {DeviceIndexNVxMxV2, &TDevNVxMxV2::Family, MakeDriver<TDevNVxMxV2>},
    {DeviceIndexLF77, &TDevLF77::Family, MakeDriver<TDevLF77>},
    {DeviceIndexRNRMV4, &TDevRNRMV4::Family, MakeDriver<TDevRNRMV4>},
    {DeviceIndexNVUMSKV1, &TDevNVUMSKV1::Family, MakeDriver<TDevNVUMSKV1>},
    {DeviceIndexWiXHC, &TDevWiXHC::Family, MakeDriver<TDevWiXHC>},
}};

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

const TDeviceCapabilities& FamilyCapabilities(int index)
{
    if (index < 0 || index >= DeviceRegistrySize)
        index = DeviceIndexBase;
    return *DriverFamilies[size_t(index)].Capabilities;
}

std::span<const TUsbId> FamilyUsbIds(int index)
{
    if (index < 0 || index >= DeviceRegistrySize)
        return {};
    return FamilyCapabilities(index).Ids();
}

std::string_view FamilyName(int index)
{
    if (index < 0 || index >= DeviceRegistrySize)
        return {};
    return FamilyCapabilities(index).Name;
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

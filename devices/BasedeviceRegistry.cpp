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
// Each family's driver unit is picked up here as soon as its header exists
// (devices/Dev<family>.h declaring a default-constructible TDev<family>);
// until then its slot holds a stand-in that carries only the family's USB ids
// and display name and otherwise answers as the base object, so the ids are
// recognised but nothing pretends to drive the board.

#include <memory>
#include <mutex>

#include "devices/Basedevice.h"

#if __has_include("devices/Devddumxv1.h")
#include "devices/Devddumxv1.h"
#endif
#if __has_include("devices/Devddxmxv5.h")
#include "devices/Devddxmxv5.h"
#endif
#if __has_include("devices/Devstb4100.h")
#include "devices/Devstb4100.h"
#endif
#if __has_include("devices/Devstb5100.h")
#include "devices/Devstb5100.h"
#endif
#if __has_include("devices/Devnvxmxv2.h")
#include "devices/Devnvxmxv2.h"
#endif
#if __has_include("devices/Devlf77.h")
#include "devices/Devlf77.h"
#endif
#if __has_include("devices/Devrnrmv4.h")
#include "devices/Devrnrmv4.h"
#endif
#if __has_include("devices/Devnvumskv1.h")
#include "devices/Devnvumskv1.h"
#endif
#if __has_include("devices/Devwixhc.h")
#include "devices/Devwixhc.h"
#endif

namespace {

// The families' ids and names, for the stand-ins of drivers not yet built.
struct TFamilyCard
{
    std::array<TUsbId, 2> Ids;
    int IdCount;
    std::string_view Name;
};

constexpr std::array<TFamilyCard, DeviceRegistrySize> FamilyCards = {{
    {{}, 0, {}},
    {{MakeUsbId(0x8888, 0x0006), MakeUsbId(0x8888, 0x0000)}, 2, "DDREAMCNC|DDUMxV1"},
    {{MakeUsbId(0xC251, 0x2201)}, 1, "DDREAMCNC|DDxMxV5"},
    {{MakeUsbId(0xA720, 0xF803)}, 1, "USB MOTION CARD|STB4100"},
    {{MakeUsbId(0x3698, 0x0107), MakeUsbId(0x3698, 0x0000)}, 2, "USB MOTION CARD|STB5100"},
    {{MakeUsbId(0xC251, 0x0000), MakeUsbId(0xC252, 0x0000)}, 2, "NOVUSUN|NVxMxV2"},
    {{MakeUsbId(0x0483, 0x5750), MakeUsbId(0x0483, 0x0000)}, 2, "Leafboy77|EDG381"},
    {{MakeUsbId(0xA720, 0xF805)}, 1, "RNR MOTION CARD|RNRMV4"},
    {{MakeUsbId(0xC252, 0x3302)}, 1, "NOVUSUN|NVUMSKV1"},
    {{MakeUsbId(0x10CE, 0xEB7A)}, 1, "WiXHC|PMK-V"},
}};

class TDeviceStandIn final : public TBaseDevice
{
public:
    explicit TDeviceStandIn(const TFamilyCard& card) : FCard(card) {}
    std::span<const TUsbId> GetUsbIds() override { return std::span<const TUsbId>(FCard.Ids.data(), size_t(FCard.IdCount)); }
    std::string_view GetName() override { return FCard.Name; }

private:
    const TFamilyCard& FCard;
};

std::unique_ptr<TBaseDevice> CreateFamilyDriver(int index)
{
    switch (index) {
#if __has_include("devices/Devddumxv1.h")
    case DeviceIndexDDUMxV1: return std::make_unique<TDevDDUMxV1>();
#endif
#if __has_include("devices/Devddxmxv5.h")
    case DeviceIndexDDxMxV5: return std::make_unique<TDevDDxMxV5>();
#endif
#if __has_include("devices/Devstb4100.h")
    case DeviceIndexSTB4100: return std::make_unique<TDevSTB4100>();
#endif
#if __has_include("devices/Devstb5100.h")
    case DeviceIndexSTB5100: return std::make_unique<TDevSTB5100>();
#endif
#if __has_include("devices/Devnvxmxv2.h")
    case DeviceIndexNVxMxV2: return std::make_unique<TDevNVxMxV2>();
#endif
#if __has_include("devices/Devlf77.h")
    case DeviceIndexLF77: return std::make_unique<TDevLF77>();
#endif
#if __has_include("devices/Devrnrmv4.h")
    case DeviceIndexRNRMV4: return std::make_unique<TDevRNRMV4>();
#endif
#if __has_include("devices/Devnvumskv1.h")
    case DeviceIndexNVUMSKV1: return std::make_unique<TDevNVUMSKV1>();
#endif
#if __has_include("devices/Devwixhc.h")
    case DeviceIndexWiXHC: return std::make_unique<TDevWiXHC>();
#endif
    default: return std::make_unique<TDeviceStandIn>(FamilyCards[size_t(index)]);
    }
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
    static TRegistry registry;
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

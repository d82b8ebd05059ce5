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
    TDeviceCapabilities Capabilities;
    std::unique_ptr<TBaseDevice> (*Create)();  // nullptr only for the base object
};

template <class TDriver>
std::unique_ptr<TBaseDevice> MakeDriver()
{
    return std::make_unique<TDriver>();
}

// The USB ids of each family: vendor-wide ids (product 0) after exact ones.
constexpr std::array<TUsbId, 2> DDUMxV1Ids = {MakeUsbId(0x8888, 0x0006), MakeUsbId(0x8888, 0x0000)};
constexpr std::array<TUsbId, 1> DDxMxV5Ids = {MakeUsbId(0xC251, 0x2201)};
constexpr std::array<TUsbId, 1> STB4100Ids = {MakeUsbId(0xA720, 0xF803)};
constexpr std::array<TUsbId, 2> STB5100Ids = {MakeUsbId(0x3698, 0x0107), MakeUsbId(0x3698, 0x0000)};
constexpr std::array<TUsbId, 2> NVxMxV2Ids = {MakeUsbId(0xC251, 0x0000), MakeUsbId(0xC252, 0x0000)};
constexpr std::array<TUsbId, 2> LF77Ids = {MakeUsbId(0x0483, 0x5750), MakeUsbId(0x0483, 0x0000)};
constexpr std::array<TUsbId, 1> RNRMV4Ids = {MakeUsbId(0xA720, 0xF805)};
constexpr std::array<TUsbId, 1> NVUMSKV1Ids = {MakeUsbId(0xC252, 0x3302)};
constexpr std::array<TUsbId, 1> WiXHCIds = {MakeUsbId(0x10CE, 0xEB7A)};

// Each family's record: name, ids, ticks per packet, steps per tick, packet
// period (before Connect, for families whose period follows the settings),
// axes carried, input pins, output pins, spindle full scale, software position,
// status layout.
// NVUMSKV1: output pin n is bit n + 1 of the board's word, so pin 31 (a 33rd
// bit) is refused. NVxMxV2: output pin n is bit n - 1. LF77: its fixed
// reports carry no outputs or spindle value; its pins are accepted only.

// clang-format off
constexpr std::array<TDriverFamily, DeviceRegistrySize> DriverFamilies = {{
    {DeviceIndexBase, {}, nullptr},
    {DeviceIndexDDUMxV1, {"DDREAMCNC|DDUMxV1", DDUMxV1Ids,
        TDevDDUMxV1::TicksPerPacket, TDevDDUMxV1::MaxStepsPerTick, BasePacketPeriodMs, MotorAxisCount,
        {TDevDDUMxV1::FirstInputPin, TDevDDUMxV1::LastInputPin}, TDevDDUMxV1::FirstOutputPin, TDevDDUMxV1::LastOutputPin,
        TDevDDUMxV1::SpindleFullScale, false, TDevDDUMxV1::Status}, MakeDriver<TDevDDUMxV1>},
    {DeviceIndexDDxMxV5, {"DDREAMCNC|DDxMxV5", DDxMxV5Ids,
        TDevDDxMxV5::TenTickTicks, TDevDDxMxV5::MaxStepsPerTick, BasePacketPeriodMs, MotorAxisCount,
        {TDevDDxMxV5::FirstInputPin, TDevDDxMxV5::LastInputPin}, TDevDDxMxV5::FirstOutputPin, TDevDDxMxV5::LastOutputPin,
        TDevDDxMxV5::SpindleFullScale, true, TDevDDxMxV5::Status}, MakeDriver<TDevDDxMxV5>},
    {DeviceIndexSTB4100, {"USB MOTION CARD|STB4100", STB4100Ids,
        1, TDevSTB4100::MaxStepsPerTick, BasePacketPeriodMs, TDevSTB4100::AxesCarried,
        {TDevSTB4100::FirstInputPin, TDevSTB4100::LastInputPin}, TDevSTB4100::FirstOutputPin, TDevSTB4100::LastOutputPin,
        TDevSTB4100::SpindleFullScale, false, TSTB4100Status::Layout}, MakeDriver<TDevSTB4100>},
    {DeviceIndexSTB5100, {"USB MOTION CARD|STB5100", STB5100Ids,
        TDevSTB5100::TicksPerPacket, TDevSTB5100::MaxStepsPerTick, TDevSTB5100::DefaultPacketPeriodMs, TDevSTB5100::AxesCarried,
        {TDevSTB5100::FirstInputPin, TDevSTB5100::LastInputPin}, TDevSTB5100::FirstOutputPin, TDevSTB5100::LastOutputPin,
        TDevSTB5100::SpindleFullScale, false, TSTB5100Report::StatusLayout}, MakeDriver<TDevSTB5100>},
    {DeviceIndexNVxMxV2, {"NOVUSUN|NVxMxV2", NVxMxV2Ids,
        TDevNVxMxV2::TicksPerPacket, TDevNVxMxV2::MaxStepsPerTick, TDevNVxMxV2::DefaultPacketPeriodMs, MotorAxisCount,
        {0, 31}, 1, 32,
        TDevNVxMxV2::SpindleCodeMax, true, TDevNVxMxV2::Status}, MakeDriver<TDevNVxMxV2>},
    {DeviceIndexLF77, {"Leafboy77|EDG381", LF77Ids,
        TDevLF77::TicksPerPacket, BaseMaxStepsPerTick, TDevLF77::PacketPeriodMs, MotorAxisCount,
        {TDevLF77::FirstInputPin, TDevLF77::LastInputPin}, 1, 16,
        0, true, TLF77Status::Layout}, MakeDriver<TDevLF77>},
    {DeviceIndexRNRMV4, {"RNR MOTION CARD|RNRMV4", RNRMV4Ids,
        TDevRNRMV4::TicksPerPacket, BaseMaxStepsPerTick, TDevRNRMV4::PacketPeriodMs, TDevRNRMV4::AxesCarried,
        {TDevRNRMV4::FirstInputPin, TDevRNRMV4::LastInputPin}, TDevRNRMV4::FirstOutputPin, TDevRNRMV4::LastOutputPin,
        TDevRNRMV4::SpindleFullScale, false, TRNRMV4Status::Layout}, MakeDriver<TDevRNRMV4>},
    {DeviceIndexNVUMSKV1, {"NOVUSUN|NVUMSKV1", NVUMSKV1Ids,
        TDevNVUMSKV1::TicksPerPacket, TDevNVUMSKV1::MaxStepsPerTick, TDevNVUMSKV1::PacketPeriodMs, MotorAxisCount,
        {0, 31}, 0, TDevNVUMSKV1::LastOutputPin,
        TDevNVUMSKV1::SpindleFullScale, true, TDevNVUMSKV1::Status}, MakeDriver<TDevNVUMSKV1>},
    {DeviceIndexWiXHC, {"WiXHC|PMK-V", WiXHCIds,
        TDevWiXHC::TicksPerPacket, TDevWiXHC::MaxStepsPerTick, TDevWiXHC::PacketPeriodMs, MotorAxisCount,
        {TDevWiXHC::FirstInputPin, TDevWiXHC::LastInputPin}, TDevWiXHC::FirstOutputPin, TDevWiXHC::LastOutputPin,
        TDevWiXHC::SpindleFullScale, false, TDevWiXHC::Status}, MakeDriver<TDevWiXHC>},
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

const TDeviceCapabilities& FamilyCapabilities(int index)
{
    if (index < 0 || index >= DeviceRegistrySize)
        index = DeviceIndexBase;
    return DriverFamilies[size_t(index)].Capabilities;
}

std::span<const TUsbId> FamilyUsbIds(int index)
{
    if (index < 0 || index >= DeviceRegistrySize)
        return {};
    return FamilyCapabilities(index).UsbIds;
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

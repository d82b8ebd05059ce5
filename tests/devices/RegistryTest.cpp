// The registry: lookup of USB ids (exact id first, then vendor-wide), the
// selected driver, and the base object's neutral answers.

#include <gtest/gtest.h>

#include "sim/SimHost.h"
#include "devices/Driver.h"

namespace {

struct TFamily
{
    int Index;
    std::vector<TUsbId> Ids;
    std::string Name;
};

// The ten registry entries with the ids and names every driver must serve.
const std::vector<TFamily> Families = {
    {0, {}, ""},
    {1, {MakeUsbId(0x8888, 0x0006), MakeUsbId(0x8888, 0x0000)}, "DDREAMCNC|DDUMxV1"},
    {2, {MakeUsbId(0xC251, 0x2201)}, "DDREAMCNC|DDxMxV5"},
    {3, {MakeUsbId(0xA720, 0xF803)}, "USB MOTION CARD|STB4100"},
    {4, {MakeUsbId(0x3698, 0x0107), MakeUsbId(0x3698, 0x0000)}, "USB MOTION CARD|STB5100"},
    {5, {MakeUsbId(0xC251, 0x0000), MakeUsbId(0xC252, 0x0000)}, "NOVUSUN|NVxMxV2"},
    {6, {MakeUsbId(0x0483, 0x5750), MakeUsbId(0x0483, 0x0000)}, "Leafboy77|EDG381"},
    {7, {MakeUsbId(0xA720, 0xF805)}, "RNR MOTION CARD|RNRMV4"},
    {8, {MakeUsbId(0xC252, 0x3302)}, "NOVUSUN|NVUMSKV1"},
    {9, {MakeUsbId(0x10CE, 0xEB7A)}, "WiXHC|PMK-V"},
};

// The id keeps the vendor in the low 16 bits and the product in the high 16, so 0xC251 with 0x2201
// packs to 0x2201C251. Product 0 leaves the vendor alone (0x8888 gives 0x8888); the table uses
// these ids for its vendor-wide entries.
TEST(UsbId, VendorLowProductHigh)
{
    EXPECT_EQ(MakeUsbId(0xC251, 0x2201), 0x2201C251u);
    EXPECT_EQ(UsbVendor(0x2201C251u), 0xC251);
    EXPECT_EQ(UsbProduct(0x2201C251u), 0x2201);
    EXPECT_EQ(MakeUsbId(0x8888, 0), 0x8888u);
}

// CreateDeviceRegistry comes first because the registry is shared state and each test must stand
// alone whatever order the tests run in.
TEST(DeviceRegistry, EveryEntryServesItsFamilysIdsAndName)
{
    CreateDeviceRegistry();
    for (const TFamily& family : Families) {
        SCOPED_TRACE(family.Index);
        TBaseDevice* device = GetRegisteredDevice(family.Index);
        ASSERT_NE(device, nullptr);
        auto ids = device->GetUsbIds();
        // GetUsbIds returns a range, so it is copied into a vector to compare both the ids and
        // their order with the table.
        EXPECT_EQ(std::vector<TUsbId>(ids.begin(), ids.end()), family.Ids);
        EXPECT_EQ(device->GetName(), family.Name);
        // Each id must lead back through the shared id map to the entry that listed it.
        for (TUsbId id : family.Ids)
            EXPECT_EQ(DeviceIdMap().at(id), family.Index);
    }
    // Any index outside 0 to DeviceRegistrySize - 1 gives null, at either end of the range.
    EXPECT_EQ(GetRegisteredDevice(-1), nullptr);
    EXPECT_EQ(GetRegisteredDevice(DeviceRegistrySize), nullptr);
    // The table lists 2+1+1+2+2+2+1+1+1 = 13 ids and entry 0 has none, so a count of 13 proves
    // that no two entries share an id.
    EXPECT_EQ(DeviceIdMap().size(), 13u);
}

TEST(DeviceRegistry, SecondCreationKeepsTheObjects)
{
    CreateDeviceRegistry();
    std::vector<TBaseDevice*> first;
    for (int i = 0; i < DeviceRegistrySize; ++i)
        first.push_back(GetRegisteredDevice(i));
    // The map is copied here, so the final comparison checks against how it stood before the
    // second creation.
    auto map = DeviceIdMap();
    CreateDeviceRegistry();
    for (int i = 0; i < DeviceRegistrySize; ++i)
        EXPECT_EQ(GetRegisteredDevice(i), first[size_t(i)]);
    EXPECT_EQ(DeviceIdMap(), map);
}

struct TLookupCase
{
    uint16_t Vendor;
    uint16_t Product;
    int Index;  // -1: not supported
};

// 0xC251:0x2201 must give entry 2 even though 0xC251:0x0000 makes entry 5 serve that vendor as a
// whole. Cases run back to back with no reset between them, so each SelectDevice also overwrites
// the selection left by the case before it.
TEST(DeviceRegistry, LookupExactIdBeatsVendorWide)
{
    CreateDeviceRegistry();
    const TLookupCase cases[] = {
        // every id of the table
        {0x8888, 0x0006, 1},
        {0x8888, 0x0000, 1},
        {0xC251, 0x2201, 2},
        {0xA720, 0xF803, 3},
        {0x3698, 0x0107, 4},
        {0x3698, 0x0000, 4},
        {0xC251, 0x0000, 5},
        {0xC252, 0x0000, 5},
        {0x0483, 0x5750, 6},
        {0x0483, 0x0000, 6},
        {0xA720, 0xF805, 7},
        {0xC252, 0x3302, 8},
        {0x10CE, 0xEB7A, 9},
        // vendor-wide entries catch the other products of their vendor
        {0x0483, 0x1234, 6},
        {0x3698, 0x0200, 4},
        {0xC251, 0x1111, 5},
        {0xC252, 0x0001, 5},
        {0x8888, 0x0042, 1},
        // no vendor-wide entry: only the exact products
        {0xA720, 0xF804, -1},
        {0xA720, 0x0000, -1},
        {0x10CE, 0xEB7B, -1},
        {0x10CE, 0x0000, -1},
        // ids nobody serves; a product that is another vendor's id
        {0x0000, 0x0000, -1},
        {0xFFFF, 0xFFFF, -1},
        {0x2201, 0xC251, -1},
        {0x1234, 0x0483, -1},
    };
    // The size is taken before any lookup, so the check at the end proves that none of the five
    // query calls inserts a missing id.
    const size_t mapSize = DeviceIdMap().size();
    for (const TLookupCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Vendor << ":" << c.Product);
        TBaseDevice* expected = c.Index < 0 ? nullptr : GetRegisteredDevice(c.Index);
        EXPECT_EQ(IsKnownDevice(c.Vendor, c.Product), c.Index >= 0);
        EXPECT_EQ(FindDevice(c.Vendor, c.Product), expected);
        // Families is indexed by position, which works only because each entry's Index equals its
        // place in the table.
        EXPECT_EQ(GetDeviceName(c.Vendor, c.Product), c.Index < 0 ? "" : Families[size_t(c.Index)].Name);
        EXPECT_EQ(SelectDevice(c.Vendor, c.Product), c.Index >= 0);
        // A failed selection resets the index to 0 instead of keeping the previous one.
        // 0xA720:0xF804 runs right after 0x8888:0x0042 selected 1 and must still leave 0.
        EXPECT_EQ(GetCurrentDeviceIndex(), c.Index < 0 ? 0 : c.Index);
        EXPECT_EQ(GetCurrentDevice(), c.Index < 0 ? GetRegisteredDevice(0) : expected);
    }
    // Lookups never add entries.
    EXPECT_EQ(DeviceIdMap().size(), mapSize);
}

// 0xA720 has only exact entries, so F804 fails. The current device then becomes the base object at
// DeviceIndexBase, neither null nor the STB4100 selected just before.
TEST(DeviceRegistry, FailedSelectionFallsBackToTheBaseObject)
{
    CreateDeviceRegistry();
    ASSERT_TRUE(SelectDevice(0xA720, 0xF803));
    EXPECT_EQ(GetCurrentDeviceIndex(), DeviceIndexSTB4100);
    EXPECT_FALSE(SelectDevice(0xA720, 0xF804));
    EXPECT_EQ(GetCurrentDeviceIndex(), 0);
    ASSERT_NE(GetCurrentDevice(), nullptr);
    EXPECT_EQ(GetCurrentDevice(), GetRegisteredDevice(DeviceIndexBase));
}

TEST(BaseDevice, AnswersNeutrallyAndWritesNothing)
{
    sim::TRecordingHost host;
    TBaseDevice base;
    int offered = 0;
    // Every offer bumps the counter, so a count of 0 afterwards proves that none of the three Enum
    // calls offered a single option.
    TDeviceOptionCallback count = [&offered](int16_t, std::string_view, bool) { return ++offered, true; };

    EXPECT_TRUE(base.GetUsbIds().empty());
    EXPECT_TRUE(base.GetName().empty());
    EXPECT_FALSE(base.EnumPulseWidths(count));
    EXPECT_EQ(base.EnumPulsePeriods(4, count), 0);
    EXPECT_EQ(base.EnumDeviceModes(0, count), 0);
    EXPECT_EQ(offered, 0);
    EXPECT_EQ(base.GetTicksPerPacket(), 1);
    EXPECT_EQ(base.GetMaxStepsPerTick(), 254);
    EXPECT_EQ(base.GetPacketPeriodMs(), 1.0);

    // Each command and query on the base object answers false, or 0 where it returns a number.
    EXPECT_FALSE(base.Connect(ReadConnectSettings()));
    EXPECT_FALSE(base.Disconnect());
    EXPECT_FALSE(base.SetPulseWidth(4));
    EXPECT_FALSE(base.SetPulsePeriod(1020));
    EXPECT_FALSE(base.SetDirInvert(0, true));
    EXPECT_FALSE(base.SetStepInvert(0, true));
    EXPECT_FALSE(base.SetPosition({1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(base.Poll());
    EXPECT_FALSE(base.SetOutput(1, true));
    EXPECT_FALSE(base.GetOutput(1));
    EXPECT_FALSE(base.SetSpindlePwm(25000));
    EXPECT_EQ(base.GetSpindlePwm(), 0);
    EXPECT_FALSE(base.GetInput(1));
    EXPECT_FALSE(base.EndOfMotion());
    EXPECT_FALSE(base.IsEmergencyStop());
    TPacketTicks ticks{};
    ticks[0].Steps = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(base.SendMotion(ticks, 1));

    TMotorPosition position = {7, 7, 7, 7, 7, 7};
    // A failed FindInputState leaves the caller's position as it was, while a failed GetPosition
    // below zeroes it. The 7s tell the two apart.
    EXPECT_FALSE(base.FindInputState(1, true, position));
    EXPECT_EQ(position, (TMotorPosition{7, 7, 7, 7, 7, 7}));
    EXPECT_FALSE(base.GetPosition(position));
    EXPECT_EQ(position, TMotorPosition{});

    bool positionsChanged = true;
    bool inputsChanged = true;
    const uint8_t report[] = {0xA5, 1, 2, 3};
    // Both flags start true and the report is not empty, so the false results show ProcessReport
    // clears them and does not just leave them alone.
    base.ProcessReport(report, positionsChanged, inputsChanged);
    EXPECT_FALSE(positionsChanged);
    EXPECT_FALSE(inputsChanged);

    // The recording host sees nothing at all: no report sent, no failed write and no call of any
    // other kind.
    EXPECT_EQ(host.SentCount(), 0);
    EXPECT_EQ(host.FailedWrites(), 0);
    EXPECT_TRUE(host.Calls().empty());
}

}  // namespace

// The base object's answers: every operation is harmless. Nothing is written,
// positions read as six zeros with result false, and the packet figures are
// 1 tick per packet, 254 steps per tick and 1.0 ms per packet, so code that
// runs with no supported device never divides by zero or waits forever.

#include "devices/Driver.h"

#include "config/SettingsCopy.h"

std::span<const TUsbId> TBaseDevice::GetUsbIds() { return {}; }
std::string_view TBaseDevice::GetName() { return {}; }
bool TBaseDevice::EnumPulseWidths(const TDeviceOptionCallback&) { return false; }
int TBaseDevice::EnumPulsePeriods(int16_t, const TDeviceOptionCallback&) { return 0; }
int TBaseDevice::EnumDeviceModes(int16_t, const TDeviceOptionCallback&) { return 0; }
int TBaseDevice::GetTicksPerPacket() { return BaseTicksPerPacket; }
int TBaseDevice::GetMaxStepsPerTick() { return BaseMaxStepsPerTick; }
double TBaseDevice::GetPacketPeriodMs() { return BasePacketPeriodMs; }
bool TBaseDevice::Connect() { return false; }
bool TBaseDevice::Disconnect() { return false; }
bool TBaseDevice::SetPulseWidth(uint8_t) { return false; }
bool TBaseDevice::SetPulsePeriod(int32_t) { return false; }
bool TBaseDevice::SetDirInvert(int, bool) { return false; }
bool TBaseDevice::SetStepInvert(int, bool) { return false; }

bool TBaseDevice::GetPosition(TMotorPosition& position)
{
    position.fill(0);
    return false;
}

bool TBaseDevice::SetPosition(const TMotorPosition&) { return false; }
bool TBaseDevice::Poll() { return false; }
bool TBaseDevice::GetOutput(int) { return false; }
bool TBaseDevice::SetOutput(int, bool) { return false; }
int TBaseDevice::GetSpindlePwm() { return 0; }
bool TBaseDevice::SetSpindlePwm(int) { return false; }
bool TBaseDevice::GetInput(int) { return false; }
bool TBaseDevice::FindInputState(int, bool, TMotorPosition&) { return false; }
bool TBaseDevice::EndOfMotion() { return false; }
bool TBaseDevice::IsEmergencyStop() { return false; }
bool TBaseDevice::SendMotion(const TPacketTicks&, int) { return false; }

int TBaseDevice::ProcessReport(std::span<const uint8_t>, bool& positionsChanged, bool& inputsChanged)
{
    positionsChanged = false;
    inputsChanged = false;
    return 0;
}

int ReadDeviceMode()
{
    TSettingsReadLock lock;
    return DeviceSettings.DeviceMode;
}

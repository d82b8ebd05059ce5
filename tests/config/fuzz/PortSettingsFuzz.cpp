// Fuzz target: "cncsettport.bin" from arbitrary bytes; load, save, load, save gives
// identical bytes and sane records (SettingsFuzzBody.h).

#include "config/fuzz/SettingsFuzzBody.h"
#include "fuzz/FuzzInput.h"

bool FuzzInput(const uint8_t* data, std::size_t size)
{
    return settingsfuzz::LoadSaveLoadSave(data, size, ReadPortSettingsImage, PortSettingsImage);
}

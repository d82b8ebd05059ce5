#include "platform/HidBackend.h"

#include <atomic>

namespace {

// Stands in until the program or a test installs a backend: no interface is
// present, so every connection attempt ends with the operator's hint.
class TNoHidBackend final : public THidBackend
{
public:
    bool Init() override { return true; }
    std::vector<THidDeviceInfo> Enumerate() override { return {}; }
    std::unique_ptr<THidDevice> OpenPath(const std::string&) override { return nullptr; }
};

TNoHidBackend NoHidBackend;
std::atomic<THidBackend*> CurrentHidBackend{&NoHidBackend};

}  // namespace

THidBackend& GetHidBackend() { return *CurrentHidBackend.load(std::memory_order_acquire); }

void SetHidBackend(THidBackend* backend)
{
    CurrentHidBackend.store(backend ? backend : &NoHidBackend, std::memory_order_release);
}

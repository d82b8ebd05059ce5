#pragma once
// Keeps the machine and the display awake while a program runs: an idle and
// sleep inhibitor of the login manager (systemd-logind, which holds it as
// long as we keep the file descriptor it hands out) and a screen-saver
// inhibit of the session (org.freedesktop.ScreenSaver). Both are asked over
// D-Bus; where a bus or a service is missing, holding does nothing.

#include <cstdint>

class TSleepInhibitor
{
public:
    TSleepInhibitor() = default;
    ~TSleepInhibitor();
    TSleepInhibitor(const TSleepInhibitor&) = delete;
    TSleepInhibitor& operator=(const TSleepInhibitor&) = delete;

    // Takes the inhibitors when hold is set and they are not held, lets
    // them go when it is clear. Cheap when nothing changes (the status
    // timer calls it every tick).
    void Hold(bool hold);
    bool Held() const { return FHeld; }

private:
    void Take();
    void Release();

    bool FHeld = false;
    int FLogindFd = -1;  // logind's inhibitor; closing it ends the inhibit
    uint32_t FScreenSaverCookie = 0;  // 0: none
};

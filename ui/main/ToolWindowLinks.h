#pragma once
// Puts the converters, the G-code editor, the about box and the update check
// into the main window's links (ui/main/WindowLinks.h). The modal ones
// suspend the hot keys while they are shown.
void InstallToolWindowLinks();

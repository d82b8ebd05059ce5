// The table of the windows the main window opens.

#include "ui/main/WindowLinks.h"

TMainWindowLinks& MainWindowLinks()
{
    static TMainWindowLinks links;
    return links;
}

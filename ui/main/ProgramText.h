#pragma once
// How the main window routes program files by extension and writes the
// saved copy safely (decoding is platform/TextFile's), and how a load's
// Cancel and its saved copy exclude each other.

#include <atomic>
#include <string>
#include <vector>

#include <QString>

#include "gcode/GCodeProgram.h"

enum TProgramFileKind
{
    pfkText,  // read as G-code text
    pfkHpgl,  // ".plt", ".hgl", ".hpgl", ".hp", ".hpg": the HPGL converter
    pfkImage,  // ".bmp", ".png", ".jpg", ".jpeg", ".gif": the picture converter
};
// By the file name's extension, compared lower-cased.
TProgramFileKind ProgramFileKind(const QString& fileName);

// How one load of the main window ends, decided once: the operator's Cancel
// or the commit of the load (the rename of its saved copy, or its end when
// no copy is written), whichever comes first; the other is refused. So a
// cancelled load never writes its copy, and a load whose copy was written is
// never cancelled. Any thread.
class TLoadEnd
{
public:
    // The operator's side: true when the load is cancelled (now or before),
    // false when it has already committed. Raises Flag on the way.
    bool Cancel();
    // The loader's side: true when the load is committed (now or before),
    // false when it was cancelled.
    bool Commit();
    bool Cancelled() const { return FFlag.Requested(); }
    // The flag the interpreter looks at (TLoadCancel::TScope).
    const TLoadCancel& Flag() const { return FFlag; }

private:
    enum : int
    {
        leOpen,
        leCancelled,
        leCommitted,
    };
    std::atomic<int> FState{leOpen};
    TLoadCancel FFlag;
};

// Writes the lines, each followed by LF, through a temporary file renamed
// over the target; false (and the old file untouched) on any failure. With
// an end, the writing stops once the load is cancelled, and the rename
// happens only when the load commits (TLoadEnd::Commit) first.
bool WriteProgramCopy(const std::string& path, const std::vector<std::string>& lines, TLoadEnd* end = nullptr);

// Writes the saved copy "gcodefile.mrun" into the first folder of the
// settings search where it can be written; false when none could take it
// (or the load was cancelled). Any thread.
bool SaveProgramCopyOf(const std::vector<std::string>& lines, TLoadEnd* end = nullptr);

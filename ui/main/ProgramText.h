#pragma once
// How the main window routes program files by extension and writes the
// saved copy safely (decoding is platform/TextFile's).

#include <string>
#include <vector>

#include <QString>

enum TProgramFileKind
{
    pfkText,  // read as G-code text
    pfkHpgl,  // ".plt", ".hgl", ".hpgl", ".hp", ".hpg": the HPGL converter
    pfkImage,  // ".bmp", ".png", ".jpg", ".jpeg", ".gif": the picture converter
};
// By the file name's extension, compared lower-cased.
TProgramFileKind ProgramFileKind(const QString& fileName);

// Writes the lines, each followed by LF, through a temporary file renamed
// over the target; false (and the old file untouched) on any failure.
bool WriteProgramCopy(const std::string& path, const std::vector<std::string>& lines);

// Writes the saved copy "gcodefile.mrun" into the first folder of the
// settings search where it can be written; false when none could take it.
// Any thread.
bool SaveProgramCopyOf(const std::vector<std::string>& lines);

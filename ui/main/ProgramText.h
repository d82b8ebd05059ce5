#pragma once
// How the main window reads program files: decoding, line splitting,
// routing by extension and the saved copy's safe write.

#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

// UTF-8 (a leading byte-order mark dropped); text that is not valid UTF-8 is
// taken in the locale's 8-bit encoding, or as Latin-1 where that is UTF-8.
QString DecodeProgramText(const QByteArray& bytes);

// Lines ended by CR LF, LF or a lone CR; a last line without an end counts,
// an end at the very end adds no empty line. UTF-8 results.
std::vector<std::string> SplitProgramLines(const QString& text);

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

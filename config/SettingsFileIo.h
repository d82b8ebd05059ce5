#pragma once
// Whole-file reading and safe writing for the settings files, by the
// location rule of OpenConfigFile, and the files' byte images. Used by the
// loaders and savers, and by the tests and fuzz targets that drive the
// readers on byte images without touching the disk.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Settings files are small (a header and sections of at most 32767 bytes
// each); nothing beyond this many bytes is ever needed by a reader.
constexpr std::size_t MaxConfigFileBytes = 1u << 20;

// Reads the first regular file of the name that the location rule finds (at
// most MaxConfigFileBytes). Entries that are not regular files are skipped
// with a log line. False when there is none, or when the file found cannot
// be read (logged). The second form also gives the path that was read.
bool ReadConfigFile(const char* fileName, std::vector<uint8_t>& bytes);
bool ReadConfigFile(const char* fileName, std::vector<uint8_t>& bytes, std::string& path);

// Writes bytes as the file in the folder that loads read: the first search
// folder holding a regular file of the name, or, before it, the first that
// lets the file be created. Written into a temporary file in that folder,
// checked write, fsync and close, then renamed over the old file; where the
// folder refuses the temporary file, in place, with the space reserved first
// and the old content put back if writing fails. False when the file cannot
// be written (the old file is then intact, the temporary file removed and
// the failure logged).
bool WriteConfigFile(const char* fileName, const std::vector<uint8_t>& bytes);

// Removes, in every search folder, the temporary files that saves of the
// file left behind in a process that no longer runs (".<name>.<pid>.<n>.tmp":
// the program was killed or the machine went down mid-save). Those of a
// running process (this one, or another instance saving right now) stay.
// The loaders call it, so every start clears what earlier runs left; a save
// also clears the folders it tries.
void RemoveStaleConfigTempFiles(const char* fileName);

// The readers and writers of the four files on byte images. ReadSettingsImage
// and its siblings apply the whole load (reading rules, torn numbers kept,
// the damage report and the normalisation) and name `source` in their log
// lines; the image functions give the bytes a save would write.
void ReadSettingsImage(const std::vector<uint8_t>& bytes, const std::string& source);
void ReadPortSettingsImage(const std::vector<uint8_t>& bytes, const std::string& source);
void ReadToolsImage(const std::vector<uint8_t>& bytes, const std::string& source);
void ReadInitCoordImage(const std::vector<uint8_t>& bytes, const std::string& source);
std::vector<uint8_t> SettingsImage();
std::vector<uint8_t> PortSettingsImage();
std::vector<uint8_t> ToolsImage();
std::vector<uint8_t> InitCoordImage();  // the records as held; the machine layer is not asked

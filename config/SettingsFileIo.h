#pragma once
// Whole-file reading and safe writing for the settings files, by the
// location rule of OpenConfigFile. Used by the loaders and savers only.

#include <cstddef>
#include <cstdint>
#include <vector>

// Settings files are small (a header and sections of at most 32767 bytes
// each); nothing beyond this many bytes is ever needed by a reader.
constexpr std::size_t MaxConfigFileBytes = 1u << 20;

// Reads the file found by the location rule (at most MaxConfigFileBytes).
// False when it opens nowhere.
bool ReadConfigFile(const char* fileName, std::vector<uint8_t>& bytes);

// Writes bytes as the file in the first search folder where it can be
// created: into a temporary file in that folder, checked write, fsync and
// close, then renamed over the old file. False when the file cannot be
// created anywhere or any step fails (the old file is then untouched and the
// temporary file removed; the failure is logged).
bool WriteConfigFile(const char* fileName, const std::vector<uint8_t>& bytes);

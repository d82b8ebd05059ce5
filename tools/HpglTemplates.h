#pragma once
// The HPGL converter's named parameter templates and their file
// "hpglsetts.bin", which lives where the settings files live.
//
// File layout, little-endian, packed:
//   header       16 bytes: int16 version (1; 0 = an older file with 64-byte
//                sets), then 14 zero bytes
//   root record  514 bytes: a node record with an empty name and the number
//                of top-level templates
//   templates    each top-level template depth first: its node record, each
//                of its children the same way, then its 88-byte set (64 in a
//                version-0 file). A parent's set follows all its descendants.
// Node record: 256 UTF-16 units of name (zero-padded; read up to the first
// zero unit, so at most 255 are used), int16 number of children.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/HpglConvert.h"

inline constexpr const char* HpglTemplatesFileName = "hpglsetts.bin";
constexpr std::size_t HpglHeaderBytes = 16;
constexpr std::size_t HpglNameUnits = 256;
constexpr std::size_t HpglNodeRecordBytes = HpglNameUnits * 2 + 2;  // 514
// Bounds on what a file may hold: deeper or larger trees are cut there.
constexpr int MaxHpglTemplateDepth = 32;
constexpr int MaxHpglTemplates = 1500;  // about 900 KB, inside what a settings file may be

struct THPGLTemplate
{
    std::string Name;  // UTF-8
    THPGLSet Set;
    std::vector<THPGLTemplate> Children;

    bool operator==(const THPGLTemplate&) const = default;
};

// The file's bytes for the tree (names cut to 255 UTF-16 units, at most 32767
// children per template).
std::vector<uint8_t> EncodeHpglTemplates(const std::vector<THPGLTemplate>& templates);

// Reads the tree from a file's bytes. A damaged file gives the templates that
// were read whole before the damage, and a message in problem; an intact one
// leaves problem empty. Never reads past the bytes, never recurses deeper than
// MaxHpglTemplateDepth nor makes more than MaxHpglTemplates templates.
std::vector<THPGLTemplate> DecodeHpglTemplates(std::span<const uint8_t> bytes, std::string& problem);

// "hpglsetts.bin" by the settings files' location rule. Load is false when the
// file is found nowhere (the tree is then left as it was); a damaged file
// loads what it holds and logs what was wrong. Save writes a new file safely
// (the old one stays whole when the write fails) and is false on failure.
bool LoadHPGLTemplates(std::vector<THPGLTemplate>& templates);
bool SaveHPGLTemplates(const std::vector<THPGLTemplate>& templates);

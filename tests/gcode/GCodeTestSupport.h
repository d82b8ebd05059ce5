#pragma once
// Shared set-up of the interpreter tests: default settings, programs parsed
// and compiled from text, a program's chains and log lines.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "gcode/GCodeProgram.h"
#include "platform/Text.h"
#include "platform/MessageLog.h"

class GCodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        MainLogQueue().SetOpen(true);
        MainLogQueue().Clear();
    }
    void TearDown() override
    {
        RestoreDefaultSettings();
        MainLogQueue().Clear();
    }

    // Parses and compiles the lines, starting at the given steps (the origin by default).
    static std::unique_ptr<TGCodeProgram> Compiled(const std::vector<std::string>& lines,
                                                   const TDevicePosition& start = {})
    {
        auto program = std::make_unique<TGCodeProgram>();
        program->Lines = lines;
        program->ParseAndCompile(&program->Lines, &start, true);
        return program;
    }

    // The blocks of one line, first to last.
    static std::vector<const TGCodeBlock*> Chain(const TGCodeBlock& first)
    {
        std::vector<const TGCodeBlock*> chain{&first};
        for (const TGCodeBlock& block : first.Chained())
            chain.push_back(&block);
        return chain;
    }

    // Every block of a program in order (an arc's chords are made on request).
    static std::vector<TGCodeBlock> BlocksOf(const TGCodeProgram& program)
    {
        std::vector<TGCodeBlock> blocks;
        for (int32_t i = 0; i < program.BlockCount(); ++i)
            blocks.push_back(program.BlockAt(i));
        return blocks;
    }

    static std::vector<std::string> LogLines()
    {
        std::vector<TLogEntry> entries;
        std::vector<std::string> lines;
        MainLogQueue().Drain(entries, LogCapacity);
        for (const TLogEntry& entry : entries)
            lines.push_back(Utf16ToUtf8(entry.text, LogTextUnits));
        return lines;
    }
};

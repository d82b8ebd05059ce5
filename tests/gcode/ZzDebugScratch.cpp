/*
 * Runs the program given in DBG_PROG through the tick walk and prints it. Each record gets a
 * header line, and its ticks are printed within an optional range. The test is skipped when
 * DBG_PROG is not set.
 */
#include "WalkTestSupport.h"
#include <cstdlib>
#include <sstream>
namespace {
class DebugScratch : public WalkTestBase {};
TEST_F(DebugScratch, Dump)
{
    const char* env = std::getenv("DBG_PROG");
    if (!env) GTEST_SKIP();
    std::vector<std::string> lines; std::stringstream ss(env); std::string l;
    // Lines are split on '/' and trimmed of spaces; empty ones are dropped, so "G0 X1 / / G1 Y2"
    // gives two lines.
    while (std::getline(ss, l, '/')) { while(!l.empty()&&l.front()==' ') l.erase(0,1); while(!l.empty()&&l.back()==' ') l.pop_back(); if(!l.empty()) lines.push_back(l); }
    GeneralSettings.SmoothMotion = std::getenv("DBG_SMOOTH") ? 1 : 0;
    if (std::getenv("DBG_G55")) Machine.Offsets[2][axX] = 100*320;
    Program = std::make_unique<TGCodeProgram>(); Program->Lines = lines; TDevicePosition o{};
    Program->Load(&Program->Lines, &o, true, false);
    // The tick counter runs across all records, and DBG_FROM..DBG_TO bound it inclusively.
    long tick=0; long from = std::getenv("DBG_FROM")? atol(std::getenv("DBG_FROM")):0; long to = std::getenv("DBG_TO")? atol(std::getenv("DBG_TO")):1000000000;
    Program->WalkTicks([&](uint32_t line, const TGCodeLine& r, const TTickList& t, bool last, TGCodeProgram&){
        // The header prints only once per record, on the chunk that starts at tick 0.
        if (t.First==0) printf("REC line %u G%d M%d steps %d %d %d ang %d/%d brake %d total %lld last %d\n", line, r.G, r.M, r.Steps[0], r.Steps[1], r.Steps[2], r.StartAngle, r.EndAngle, r.BrakeTick, (long long)t.Total, last);
        for (auto& s : t.Ticks) { if (tick>=from && tick<=to) printf("  %ld: %d %d %d\n", tick, s.Steps[0], s.Steps[1], s.Steps[2]); ++tick; }
        return true; }, -1, false);
}
}

// Fuzz target: "hpglsetts.bin" from arbitrary bytes. Invariants: the tree
// stays within its bounds, and a tree read back from its own bytes is the
// same tree (encode, decode, encode gives identical bytes).

#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "tools/HpglTemplates.h"

namespace {

bool WithinBounds(const std::vector<THPGLTemplate>& level, int depth, int& count)
{
    if (depth > MaxHpglTemplateDepth)
        return false;
    for (const THPGLTemplate& node : level) {
        if (++count > MaxHpglTemplates)
            return false;
        if (!WithinBounds(node.Children, depth + 1, count))
            return false;
    }
    return true;
}

}  // namespace

bool FuzzInput(const uint8_t* data, std::size_t size)
{
    std::string problem;
    const std::vector<THPGLTemplate> tree = DecodeHpglTemplates(std::span<const uint8_t>(data, size), problem);
    int count = 0;
    if (!WithinBounds(tree, 1, count))
        return false;
    const std::vector<uint8_t> bytes = EncodeHpglTemplates(tree);
    const std::vector<THPGLTemplate> again = DecodeHpglTemplates(bytes, problem);
    if (!problem.empty())
        return false;
    return EncodeHpglTemplates(again) == bytes;
}

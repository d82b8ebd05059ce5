#pragma once
// Little-endian fields in the byte vectors the simulated boards build and
// read (the boards' own reports; the drivers use devices/ReportCodec.h).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

inline void AppendU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// The u32 at offset; bytes past the end read 0.
inline uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i)
        value |= uint32_t(bytes[offset + i]) << (8 * i);
    return value;
}

}  // namespace sim

#pragma once
// Report lengths of a HID interface, read from its report descriptor.
//
// The connection chooses the interface it reads from and the one it writes to
// by their input and output report lengths, and the write path pads every
// report to the output length. The hidraw backend of Debian's hidapi does not
// report these lengths, so they are derived here from the descriptor that the
// kernel exposes for each hidraw node.
//
// A descriptor is a sequence of items. A short item is one prefix byte
// (bits 0-1 data size 0, 1, 2 or 4 bytes; bits 2-3 type: 0 main, 1 global,
// 2 local; bits 4-7 tag) followed by its little-endian data. A long item has
// the prefix 0xFE, a data size byte, a tag byte and then its data; no long
// item is defined, they are skipped. Every Input, Output and Feature main item
// adds Report Size x Report Count bits to the report named by the Report ID in
// force (no Report ID item at all: one unnumbered report per kind). Push and
// Pop save and restore the global items.
//
// The lengths are counted the way the connection and the write path use
// them: per kind, the largest
// report of that kind in whole bytes, plus one byte for the report id that
// leads every report in a read or write buffer (0 for an unnumbered report);
// 0 when the interface has no report of that kind.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct THidReportLengths
{
    uint16_t Input = 0;  // bytes, report id byte included; 0: no input reports
    uint16_t Output = 0;  // bytes, report id byte included; 0: no output reports
    uint16_t Feature = 0;  // bytes, report id byte included; 0: no feature reports
    bool UsesReportIds = false;
};

// Parses a report descriptor. Returns false when it is malformed (an item cut
// off by the end, Pop without Push, a Report ID of 0 or above 255, nesting
// deeper than any real device uses); the lengths then hold what the items
// before the fault gave.
bool ParseHidReportDescriptor(const uint8_t* data, std::size_t size, THidReportLengths& lengths);

// The sysfs file holding the report descriptor of a hidraw node:
// "/dev/hidraw3" gives "/sys/class/hidraw/hidraw3/device/report_descriptor".
// Empty when the path does not name a hidraw node.
std::string HidrawReportDescriptorPath(std::string_view devicePath);

// Reads a report descriptor file (at most the 4096 bytes the kernel allows)
// and parses it. False when the file cannot be read or is malformed; the
// lengths then hold what could be parsed.
bool ReadHidReportLengths(const std::string& descriptorFile, THidReportLengths& lengths);

/*
 * Builds byte buffers for tests. Each setter writes a value in little-endian order at a given
 * offset, grows the buffer with zero bytes as needed and returns the image so that calls chain.
 * Records and other images can be appended at the end, and Header lays out 16-bit lengths after 16
 * zero bytes. BytesOf turns a record into bytes, and HexDump turns bytes into text for comparisons
 * and failure messages.
 */
#pragma once
// Little-endian byte images written field by field at fixed offsets, so that
// tests state the expected layout independently of the record declarations.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace settings_test {
class TByteImage
{
public:
    TByteImage() = default;
    // Starts with size zero bytes, so any field a test leaves unset reads as zero.
    explicit TByteImage(std::size_t size) : FBytes(size, 0) {}

    TByteImage& U8(std::size_t offset, uint8_t value) { return Put(offset, &value, 1); }
    TByteImage& U16(std::size_t offset, uint16_t value) { return PutLittle(offset, value, 2); }
    // The cast keeps the two's-complement bits, so -2 is written as the bytes fe ff.
    TByteImage& I16(std::size_t offset, int16_t value) { return PutLittle(offset, static_cast<uint16_t>(value), 2); }
    TByteImage& U32(std::size_t offset, uint32_t value) { return PutLittle(offset, value, 4); }
    TByteImage& I32(std::size_t offset, int32_t value) { return PutLittle(offset, static_cast<uint32_t>(value), 4); }
    TByteImage& F64(std::size_t offset, double value)
    {
        // Copies the bit pattern instead of converting the value, so NaN and the infinities keep
        // their exact bits in the image.
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return PutLittle(offset, bits, 8);
    }
    TByteImage& Fill(std::size_t offset, std::size_t count, uint8_t value)
    {
        // Grows first, so a fill that reaches past the end extends the image.
        Grow(offset + count);
        std::memset(FBytes.data() + offset, value, count);
        return *this;
    }

    // Appends raw bytes or a record's bytes at the end.
    TByteImage& Append(const void* data, std::size_t count) { return Put(FBytes.size(), data, count); }
    template <class T>
    TByteImage& AppendRecord(const T& record)
    {
        // The record goes in exactly as the compiler laid it out, padding included, unlike the
        // fixed-offset setters.
        static_assert(std::is_trivially_copyable_v<T>);
        return Append(&record, sizeof(T));
    }
    TByteImage& AppendImage(const TByteImage& other) { return Append(other.FBytes.data(), other.FBytes.size()); }

    // A settings file header: 16 zero bytes, the uint16 lengths, zeros up to headerSize.
    static TByteImage Header(std::initializer_list<uint16_t> lengths, std::size_t headerSize = 32)
    {
        // Zero-filled up to headerSize. With lengths {10, 20}, bytes 16 to 19 read 0a 00 14 00. A
        // ninth length would land at bytes 32 and 33, past the default size, and U16 then grows
        // the header.
        TByteImage header(headerSize);
        std::size_t offset = 16;
        for (uint16_t length : lengths) {
            header.U16(offset, length);
            offset += 2;
        }
        return header;
    }

    TByteImage& Truncate(std::size_t size)
    {
        // Cuts off the tail, or pads with zeros when size is larger than the image.
        FBytes.resize(size);
        return *this;
    }

    const std::vector<uint8_t>& Bytes() const { return FBytes; }
    std::size_t Size() const { return FBytes.size(); }

private:
    TByteImage& Put(std::size_t offset, const void* data, std::size_t count)
    {
        Grow(offset + count);
        // An empty write still grows the image to offset but skips memcpy, so an empty source's
        // data() is never passed to it.
        if (count > 0)
            std::memcpy(FBytes.data() + offset, data, count);
        return *this;
    }
    TByteImage& PutLittle(std::size_t offset, uint64_t value, std::size_t count)
    {
        Grow(offset + count);
        // Byte i takes bits 8i to 8i+7, lowest first: U32 at offset 4 with 0x01020304 gives 04 03
        // 02 01 in bytes 4 to 7.
        for (std::size_t i = 0; i < count; ++i)
            FBytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    void Grow(std::size_t size)
    {
        // Never shrinks, and any gap before the write is filled with zeros.
        if (FBytes.size() < size)
            FBytes.resize(size, 0);
    }

    std::vector<uint8_t> FBytes;
};

// The bytes of a record.
template <class T>
std::vector<uint8_t> BytesOf(const T& record)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
}

// Hex text of bytes, 16 per line with the offset, for readable failures.
inline std::string HexDump(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Every line starts with a newline and the decimal offset, so the text itself begins with
        // a newline, and 20 bytes give the lines "0:" and "16:".
        if (i % 16 == 0)
            text += "\n" + std::to_string(i) + ":";
        text += ' ';
        // High nibble first, so 0x3c prints as "3c".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}
}  // namespace settings_test

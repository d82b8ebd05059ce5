#pragma once
// A number stored as its raw little-endian bytes, with alignment 1.
//
// The settings records are byte images of file sections, so many of their
// numbers sit at offsets that do not suit the number's alignment (a double at
// offset 1 of a 17-byte row). A plain field there is fine to read and write
// directly, but binding it to a reference (a const double& parameter,
// std::min, a test assertion) is undefined behaviour that the sanitizers
// stop on. TPacked<T> avoids that: it converts to T by value and is assigned
// from T, so it reads like the number itself and can sit at any address.
//
//   double v = AxisSettings[0].Velocity;        // converts
//   AxisSettings[0].Velocity = 1200.0;          // assigns
//   std::min<double>(row.Velocity, limit);      // name the type for templates

#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "the settings records hold little-endian numbers in host order");

template <class T>
class TPacked
{
    static_assert(std::is_arithmetic_v<T>);

public:
    constexpr TPacked() noexcept = default;
    constexpr explicit TPacked(T value) noexcept : FBytes(std::bit_cast<TBytes>(value)) {}

    constexpr operator T() const noexcept { return std::bit_cast<T>(FBytes); }
    constexpr T Value() const noexcept { return std::bit_cast<T>(FBytes); }

    constexpr TPacked& operator=(T value) noexcept
    {
        FBytes = std::bit_cast<TBytes>(value);
        return *this;
    }

    template <class U>
    constexpr TPacked& operator+=(U value) noexcept
    {
        return *this = static_cast<T>(Value() + value);
    }
    template <class U>
    constexpr TPacked& operator-=(U value) noexcept
    {
        return *this = static_cast<T>(Value() - value);
    }
    template <class U>
    constexpr TPacked& operator*=(U value) noexcept
    {
        return *this = static_cast<T>(Value() * value);
    }
    template <class U>
    constexpr TPacked& operator/=(U value) noexcept
    {
        return *this = static_cast<T>(Value() / value);
    }
    constexpr TPacked& operator++() noexcept { return *this = static_cast<T>(Value() + 1); }
    constexpr TPacked& operator--() noexcept { return *this = static_cast<T>(Value() - 1); }

private:
    using TBytes = std::array<uint8_t, sizeof(T)>;
    TBytes FBytes{};
};

static_assert(sizeof(TPacked<double>) == 8 && alignof(TPacked<double>) == 1);
static_assert(std::is_trivially_copyable_v<TPacked<double>>);

#pragma once

#include <cstdint>

// The few look-alikes of the original platform's types and values the program keeps: colour
// values with red in the low byte, and the base of the program's own message numbers.
inline constexpr int WM_USER = 0x400;

using COLORREF = std::uint32_t;  // red in the low byte
constexpr COLORREF RGB(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
inline constexpr COLORREF kWhite = 0xFFFFFF;

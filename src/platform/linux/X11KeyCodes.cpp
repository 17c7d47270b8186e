#include "platform/linux/X11KeyCodes.h"

#include <array>
#include <utility>

namespace vexlin::platform {

namespace {

// Virtual key code, evdev code. The modifiers are not here: a modifier is
// the key that carries its keysym, wherever the keymap puts it.
constexpr std::array<std::pair<uint16_t, uint8_t>, 52> kKeys{{
    {0, 30}, // A
    {1, 31}, // S
    {2, 32}, // D
    {3, 33}, // F
    {4, 35}, // H
    {5, 34}, // G
    {6, 44}, // Z
    {7, 45}, // X
    {8, 46}, // C
    {9, 47}, // V
    {11, 48}, // B
    {12, 16}, // Q
    {13, 17}, // W
    {14, 18}, // E
    {15, 19}, // R
    {16, 21}, // Y
    {17, 20}, // T
    {18, 2}, // 1
    {19, 3}, // 2
    {20, 4}, // 3
    {21, 5}, // 4
    {22, 7}, // 6
    {23, 6}, // 5
    {24, 13}, // =
    {25, 10}, // 9
    {26, 8}, // 7
    {27, 12}, // -
    {28, 9}, // 8
    {29, 11}, // 0
    {30, 27}, // ]
    {31, 24}, // O
    {32, 22}, // U
    {33, 26}, // [
    {34, 23}, // I
    {35, 25}, // P
    {36, 28}, // Return
    {37, 38}, // L
    {38, 36}, // J
    {39, 40}, // '
    {40, 37}, // K
    {41, 39}, // ;
    {42, 43}, // backslash
    {43, 51}, // ,
    {44, 53}, // /
    {45, 49}, // N
    {46, 50}, // M
    {47, 52}, // .
    {48, 15}, // Tab
    {49, 57}, // Space
    {50, 41}, // `
    {51, 14}, // Backspace
    {53, 1}, // Escape
}};

constexpr uint8_t kEvdevOffset = 8;

} // namespace

std::optional<uint8_t> positionalKeyCode(uint16_t virtualKeyCode)
{
    for (const auto& [virtualCode, evdevCode] : kKeys) {
        if (virtualCode == virtualKeyCode) {
            return static_cast<uint8_t>(evdevCode + kEvdevOffset);
        }
    }
    return std::nullopt;
}

std::optional<uint16_t> positionalVirtualKeyCode(uint8_t x11KeyCode)
{
    for (const auto& [virtualCode, evdevCode] : kKeys) {
        if (evdevCode + kEvdevOffset == x11KeyCode) {
            return virtualCode;
        }
    }
    return std::nullopt;
}

} // namespace vexlin::platform

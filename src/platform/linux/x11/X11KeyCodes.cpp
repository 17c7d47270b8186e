/*
 * Maps Vexlin's positional keys to X key codes and back through one fixed table of evdev codes,
 * shifting by a constant offset each way. Both lookups scan the table in order and return nothing
 * for anything outside it. The hot key center, for one, refuses a registration whose position has
 * no code.
 */
#include "platform/linux/x11/X11KeyCodes.h"

#include <array>
#include <utility>

namespace vexlin::platform {

namespace {

// Key position, evdev code. The modifiers are not here: a modifier is
// the key that carries its keysym, wherever the keymap puts it.
constexpr std::array<std::pair<KeyPosition, uint8_t>, 52> kKeys{{
    {KeyPosition::a, 30},
    {KeyPosition::s, 31},
    {KeyPosition::d, 32},
    {KeyPosition::f, 33},
    {KeyPosition::h, 35},
    {KeyPosition::g, 34},
    {KeyPosition::z, 44},
    {KeyPosition::x, 45},
    {KeyPosition::c, 46},
    {KeyPosition::v, 47},
    {KeyPosition::b, 48},
    {KeyPosition::q, 16},
    {KeyPosition::w, 17},
    {KeyPosition::e, 18},
    {KeyPosition::r, 19},
    {KeyPosition::y, 21},
    {KeyPosition::t, 20},
    {KeyPosition::digit1, 2},
    {KeyPosition::digit2, 3},
    {KeyPosition::digit3, 4},
    {KeyPosition::digit4, 5},
    {KeyPosition::digit6, 7},
    {KeyPosition::digit5, 6},
    {KeyPosition::equal, 13},
    {KeyPosition::digit9, 10},
    {KeyPosition::digit7, 8},
    {KeyPosition::minus, 12},
    {KeyPosition::digit8, 9},
    {KeyPosition::digit0, 11},
    {KeyPosition::rightBracket, 27},
    {KeyPosition::o, 24},
    {KeyPosition::u, 22},
    {KeyPosition::leftBracket, 26},
    {KeyPosition::i, 23},
    {KeyPosition::p, 25},
    {KeyPosition::returnKey, 28},
    {KeyPosition::l, 38},
    {KeyPosition::j, 36},
    {KeyPosition::quote, 40},
    {KeyPosition::k, 37},
    {KeyPosition::semicolon, 39},
    {KeyPosition::backslash, 43},
    {KeyPosition::comma, 51},
    {KeyPosition::slash, 53},
    {KeyPosition::n, 49},
    {KeyPosition::m, 50},
    {KeyPosition::period, 52},
    {KeyPosition::tab, 15},
    {KeyPosition::space, 57},
    {KeyPosition::grave, 41},
    {KeyPosition::backspace, 14},
    {KeyPosition::escape, 1},
}};

// For example, position a is evdev 30, so its X key code is 38.
constexpr uint8_t kEvdevOffset = 8;

} // namespace

std::optional<uint8_t> positionalKeyCode(KeyPosition key)
{
    // Each position and each evdev code appears only once in the table, so the first match is the
    // only one and the entry order does not matter.
    for (const auto& [position, evdevCode] : kKeys) {
        if (position == key) {
            // The sum is at most 57 + 8 = 65, so it fits back in uint8_t. Escape, evdev 1, gives
            // 9.
            return static_cast<uint8_t>(evdevCode + kEvdevOffset);
        }
    }
    // Positions left out of the table get no code, and the caller decides what that means.
    return std::nullopt;
}

std::optional<KeyPosition> positionalKeyPosition(uint8_t x11KeyCode)
{
    for (const auto& [position, evdevCode] : kKeys) {
        // Any code not built from the table gets no position, including every code below 9 and the
        // keys that carry modifiers.
        if (evdevCode + kEvdevOffset == x11KeyCode) {
            return position;
        }
    }
    return std::nullopt;
}

} // namespace vexlin::platform

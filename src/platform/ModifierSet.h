#pragma once

#include <compare>
#include <cstdint>
#include <initializer_list>

namespace vexlin::platform {

// The modifiers Vexlin tells apart, whichever key of the two carries them.
// A backend converts its own modifier state to these once.
enum class Modifier : uint8_t { capsLock, shift, control, option, command };

// The modifiers held with a key, or asked for with one.
class ModifierSet {
public:
    constexpr ModifierSet() = default;
    constexpr ModifierSet(Modifier modifier)
        : bits_(bit(modifier))
    {
    }
    constexpr ModifierSet(std::initializer_list<Modifier> modifiers)
    {
        for (const Modifier modifier : modifiers) {
            bits_ |= bit(modifier);
        }
    }

    constexpr bool contains(Modifier modifier) const { return (bits_ & bit(modifier)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr ModifierSet without(Modifier modifier) const { return fromBits(bits_ & ~bit(modifier)); }

    friend constexpr ModifierSet operator|(ModifierSet a, ModifierSet b) { return fromBits(a.bits_ | b.bits_); }
    constexpr ModifierSet& operator|=(ModifierSet other)
    {
        bits_ |= other.bits_;
        return *this;
    }
    friend constexpr auto operator<=>(const ModifierSet&, const ModifierSet&) = default;

private:
    static constexpr uint8_t bit(Modifier modifier)
    {
        return static_cast<uint8_t>(1u << static_cast<uint8_t>(modifier));
    }
    static constexpr ModifierSet fromBits(unsigned bits)
    {
        ModifierSet set;
        set.bits_ = static_cast<uint8_t>(bits);
        return set;
    }

    uint8_t bits_ = 0;
};

constexpr ModifierSet operator|(Modifier a, Modifier b)
{
    return ModifierSet(a) | ModifierSet(b);
}

} // namespace vexlin::platform

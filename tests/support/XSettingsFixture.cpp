/*
 * Builds the settings property byte by byte: a byte-order flag and three zero bytes, serial and
 * entry count, then for each entry a type byte, a zero byte, the name's length and bytes padded to
 * four, a last-change serial, and the value. card writes a number of the given width in the chosen
 * byte order; pad appends zeros up to a multiple of four.
 */
#include "support/XSettingsFixture.h"

namespace vexlin::testing {

QByteArray xsettingsBytes(const std::vector<XSetting>& settings, bool mostSignificantFirst)
{
    QByteArray bytes;
    const auto card = [&](uint32_t value, int size) {
        for (int index = 0; index < size; ++index) {
            const int shift = mostSignificantFirst ? 8 * (size - 1 - index) : 8 * index;
            bytes.append(static_cast<char>((value >> shift) & 0xff));
        }
    };
    const auto pad = [&] {
        while (bytes.size() % 4 != 0) {
            bytes.append('\0');
        }
    };
    card(mostSignificantFirst ? 1 : 0, 1);
    bytes.append(3, '\0');
    card(7, 4); // serial
    card(static_cast<uint32_t>(settings.size()), 4);
    for (const XSetting& setting : settings) {
        // The variant's index serves as the type code: 0 for integer, 1 for string, 2 for colour.
        card(static_cast<uint32_t>(setting.value.index()), 1);
        bytes.append('\0');
        card(static_cast<uint32_t>(setting.name.size()), 2);
        bytes.append(setting.name.data(), static_cast<qsizetype>(setting.name.size()));
        pad();
        card(3, 4); // last change
        if (const auto* integer = std::get_if<int32_t>(&setting.value)) {
            card(static_cast<uint32_t>(*integer), 4);
        } else if (const auto* text = std::get_if<std::string>(&setting.value)) {
            card(static_cast<uint32_t>(text->size()), 4);
            bytes.append(text->data(), static_cast<qsizetype>(text->size()));
            pad();
        } else {
            for (uint16_t channel : std::get<std::array<uint16_t, 4>>(setting.value)) {
                card(channel, 2);
            }
        }
    }
    return bytes;
}

} // namespace vexlin::testing

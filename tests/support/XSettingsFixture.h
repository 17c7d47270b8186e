#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vexlin::testing {

// One entry of an X settings manager's list: an integer, a string or a
// colour (four 16-bit channels).
struct XSetting {
    std::string name;
    std::variant<int32_t, std::string, std::array<uint16_t, 4>> value;
};

// The _XSETTINGS_SETTINGS property a settings manager would publish.
QByteArray xsettingsBytes(const std::vector<XSetting>& settings, bool mostSignificantFirst = false);

} // namespace vexlin::testing

#pragma once

#include <QString>

namespace vexlin {

// A problem the user has to act on. The id names the problem and its subject
// ("switch.configuration.dock.3.empty-position"); two reports with the same
// id are the same failure for the user even when their texts differ.
struct ConfigurationFailure {
    QString id;
    QString title;
    QString message;

    friend bool operator==(const ConfigurationFailure&, const ConfigurationFailure&) = default;
};

} // namespace vexlin

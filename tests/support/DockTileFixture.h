#pragma once

#include "foundation/PropertyList.h"

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexlin::testing {

// Builds one element of the Dock's "persistent-apps" array.
class DockTile {
public:
    // A "file-tile" with an empty "tile-data" dictionary.
    DockTile();

    DockTile& type(PropertyListValue value);
    DockTile& identifier(const QString& bundleIdentifier); // in "tile-data"
    DockTile& fileDataIdentifier(const QString& bundleIdentifier); // in "file-data"
    DockTile& url(const QString& text); // "_CFURLString" of "file-data"
    DockTile& label(const QString& text); // "file-label"
    DockTile& runningOnly(PropertyListValue value); // on the element itself
    DockTile& tileDataRunningOnly(PropertyListValue value); // inside "tile-data"
    DockTile& tileData(PropertyListValue replacement); // replaces the whole "tile-data"
    DockTile& withoutTileData();

    operator PropertyListValue() const;

private:
    PropertyListValue::Dictionary element_;
    PropertyListValue::Dictionary tileData_;
    PropertyListValue::Dictionary fileData_;
    std::optional<PropertyListValue> tileDataReplacement_;
    bool hasTileData_ = true;
};

// A pinned application the way the Dock stores one.
DockTile dockApp(const QString& label, const QString& bundleIdentifier, const QString& url);

} // namespace vexlin::testing

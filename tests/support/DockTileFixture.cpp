/*
 * Builds one Dock tile as a property-list dictionary through chained setters, each returning the
 * builder. The setters fill three separate dictionaries: the element, its "tile-data", and the
 * "file-data" inside that. Only the conversion to PropertyListValue nests them, so setters may
 * come in any order, and a later call for the same key replaces the earlier one.
 */
#include "support/DockTileFixture.h"

namespace vexlin::testing {

DockTile::DockTile()
{
    // Every tile starts as a file tile unless type() replaces it with any other value.
    element_.insert_or_assign(QStringLiteral("tile-type"), PropertyListValue("file-tile"));
}

DockTile& DockTile::type(PropertyListValue value)
{
    element_.insert_or_assign(QStringLiteral("tile-type"), std::move(value));
    return *this;
}

DockTile& DockTile::identifier(const QString& bundleIdentifier)
{
    tileData_.insert_or_assign(QStringLiteral("bundle-identifier"), PropertyListValue(bundleIdentifier));
    return *this;
}

DockTile& DockTile::fileDataIdentifier(const QString& bundleIdentifier)
{
    fileData_.insert_or_assign(QStringLiteral("bundle-identifier"), PropertyListValue(bundleIdentifier));
    return *this;
}

DockTile& DockTile::url(const QString& text)
{
    fileData_.insert_or_assign(QStringLiteral("_CFURLString"), PropertyListValue(text));
    fileData_.insert_or_assign(QStringLiteral("_CFURLStringType"), PropertyListValue(15));
    return *this;
}

DockTile& DockTile::label(const QString& text)
{
    tileData_.insert_or_assign(QStringLiteral("file-label"), PropertyListValue(text));
    return *this;
}

DockTile& DockTile::runningOnly(PropertyListValue value)
{
    element_.insert_or_assign(QStringLiteral("is-running-only"), std::move(value));
    return *this;
}

DockTile& DockTile::tileDataRunningOnly(PropertyListValue value)
{
    tileData_.insert_or_assign(QStringLiteral("is-running-only"), std::move(value));
    return *this;
}

// Takes any value, so a test can give "tile-data" as something other than a dictionary; the
// entries the other setters put in tile-data and file-data are then left out.
DockTile& DockTile::tileData(PropertyListValue replacement)
{
    tileDataReplacement_ = std::move(replacement);
    return *this;
}

DockTile& DockTile::withoutTileData()
{
    // Wins over tileData(): the conversion checks this flag first and writes no "tile-data" key at
    // all.
    hasTileData_ = false;
    return *this;
}

DockTile::operator PropertyListValue() const
{
    // Works on copies, so converting leaves the builder unchanged and can be repeated.
    PropertyListValue::Dictionary element = element_;
    if (hasTileData_) {
        if (tileDataReplacement_) {
            element.insert_or_assign(QStringLiteral("tile-data"), *tileDataReplacement_);
        } else {
            PropertyListValue::Dictionary data = tileData_;
            // A tile given neither url() nor fileDataIdentifier() gets no "file-data" key rather
            // than an empty one.
            if (!fileData_.empty()) {
                data.insert_or_assign(QStringLiteral("file-data"), PropertyListValue(fileData_));
            }
            element.insert_or_assign(QStringLiteral("tile-data"), PropertyListValue(std::move(data)));
        }
    }
    return PropertyListValue(std::move(element));
}

DockTile dockApp(const QString& label, const QString& bundleIdentifier, const QString& url)
{
    return DockTile().label(label).identifier(bundleIdentifier).url(url);
}

} // namespace vexlin::testing

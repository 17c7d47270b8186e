#include "HUDTestSupport.h"

#include "support/MappingStoreFakes.h"

namespace vexlin::testing {

AppMapping resolvedMapping(const QString& name, MappingSource source)
{
    const FileUrl url = applicationUrl(QStringLiteral("/Applications/%1.app").arg(name));
    return AppMapping{name, QStringLiteral("com.example.") + name, url, ApplicationResolution::resolved(url), source};
}

AppMapping unresolvedMapping(const QString& name, MappingSource source, ApplicationResolution resolution)
{
    AppMapping mapping = resolvedMapping(name, source);
    mapping.resolution = std::move(resolution);
    return mapping;
}

KeyboardMappingSnapshot snapshotWith(
    std::map<int, NumberMappingEntry> digits, std::vector<AppMapping> letters, uint64_t revision)
{
    KeyboardMappingSnapshot snapshot = KeyboardMappingSnapshot::empty();
    snapshot.revision = revision;
    for (auto& [position, entry] : digits) {
        snapshot.numberEntries.insert_or_assign(position, entry);
    }
    for (AppMapping& mapping : letters) {
        snapshot.letterMappings.insert_or_assign(mapping.source.letterValue(), mapping);
    }
    return snapshot;
}

QImage solidIcon(QColor color, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

std::shared_ptr<AppPreferencesStore> inMemoryPreferences()
{
    return AppPreferencesStore::create(
        std::make_shared<UserDefaultsAppPreferencesStorage>(std::make_shared<InMemoryUserDefaults>()));
}

HUDControllerRig::HUDControllerRig() = default;

KeyboardHUDController::Dependencies HUDControllerRig::dependencies()
{
    return {mappings, icons, running, switches, editor, preferences, usage, animation, hider, settings, placement,
        metrics, outsideClicks, scheduler};
}

std::shared_ptr<KeyboardHUDController> HUDControllerRig::makeController()
{
    return KeyboardHUDController::create(dependencies(), factory);
}

} // namespace vexlin::testing

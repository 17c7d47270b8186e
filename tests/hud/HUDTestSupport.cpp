/*
 * Builds the mappings, snapshots, icons and preference store that the HUD tests share, and wires
 * HUDControllerRig's fakes into a KeyboardHUDController. Mappings are made from a name alone, and
 * snapshots from digit and letter collections. fullKeyboardSnapshot binds each key of the drawn
 * layout while filling the icon provider and running set it is given.
 */
#include "HUDTestSupport.h"

#include "hud/KeyboardHUDLayout.h"
#include "support/MappingStoreFakes.h"

#include <QPainter>

namespace vexlin::testing {

AppMapping resolvedMapping(const QString& name, MappingSource source)
{
    const FileUrl url = applicationUrl(QStringLiteral("/Applications/%1.app").arg(name));
    // The resolution points at the same url as the mapping, so the mapping counts as resolved.
    return AppMapping{name, QStringLiteral("com.example.") + name, url, ApplicationResolution::resolved(url), source};
}

AppMapping unresolvedMapping(const QString& name, MappingSource source, ApplicationResolution resolution)
{
    // Starts from a resolved mapping, so name, identifier and url stay as resolvedMapping makes
    // them; only the resolution is replaced.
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
        // Keyed by the source's letter, so two mappings for the same letter leave only the later
        // one.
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

QImage applicationIcon(int index)
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 256, 256);
    // Hues step by 37 degrees per index and wrap at 360: index 2 gives 74 at the top-left and 164
    // at the bottom-right, so neighbouring keys differ.
    gradient.setColorAt(0, QColor::fromHsv((index * 37) % 360, 200, 230));
    gradient.setColorAt(1, QColor::fromHsv((index * 37 + 90) % 360, 220, 120));
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    // Inset by 24 pixels with rounded corners, which leaves a transparent margin as real icons
    // have.
    painter.drawRoundedRect(QRectF(24, 24, 208, 208), 48, 48);
    return image;
}

KeyboardMappingSnapshot fullKeyboardSnapshot(FakeIconProvider& icons, RunningBundleIdentifierSet& running)
{
    std::map<int, NumberMappingEntry> digits;
    std::vector<AppMapping> letters;
    int index = 0;
    for (const auto& row : KeyboardHUDLayout::rows()) {
        for (const HUDKey& key : row.keys) {
            const QString name = QStringLiteral("App%1").arg(index);
            const MappingSource source
                = key.isNumber() ? MappingSource::dock(key.digit()) : MappingSource::letter(key.letterValue());
            const AppMapping mapping = resolvedMapping(name, source);
            icons.store(mapping.bundleIdentifier, applicationIcon(index));
            // Only even indices run: 0, 2, 4 and so on.
            if (index % 2 == 0) {
                running.insert(mapping.bundleIdentifier);
            }
            if (key.isNumber()) {
                digits.emplace(key.digit(), NumberMappingEntry::mapped(mapping));
            } else {
                letters.push_back(mapping);
            }
            ++index;
        }
    }
    return snapshotWith(std::move(digits), std::move(letters));
}

std::shared_ptr<AppPreferencesStore> inMemoryPreferences()
{
    return AppPreferencesStore::create(
        std::make_shared<UserDefaultsAppPreferencesStorage>(std::make_shared<InMemoryUserDefaults>()));
}

HUDControllerRig::HUDControllerRig() = default;

KeyboardHUDController::Dependencies HUDControllerRig::dependencies()
{
    // Listed in the order of Dependencies' members and read from the rig's fields at call time, so
    // a test can swap a field before making the controller, as one test does to null settings.
    return {mappings, icons, running, switches, editor, preferences, usage, animation, hider, settings, placement,
        metrics, outsideClicks, scheduler, modalAlert};
}

std::shared_ptr<KeyboardHUDController> HUDControllerRig::makeController()
{
    return KeyboardHUDController::create(dependencies(), factory);
}

} // namespace vexlin::testing

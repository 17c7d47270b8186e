/*
 * Wires the rig's fakes to a real KeyboardMappingStore kept in in-memory defaults, then builds the
 * coordinator over the store and fakes. The clock is fixed at epoch zero so timestamps are
 * repeatable. The helpers install fake applications under a com.example. identifier and read
 * letters back from the store's snapshot.
 */
#include "MappingEditorTestSupport.h"

#include "catalog/LetterMappingPersistence.h"

#include <QDateTime>

namespace vexlin::testing {

MappingEditorRig::MappingEditorRig()
{
    // Reads writeRefusal when each write happens rather than at construction, so a test may set or
    // clear it at any point after the rig is built.
    defaults->writeFilter = [this](const QString&) { return writeRefusal; };
    // Runs in the constructor body, after every member initialiser, so dock, defaults, resolver
    // and reporter already exist here.
    store = KeyboardMappingStore::create({
        .numberProvider = dock,
        .persistence = std::make_shared<UserDefaultsMappingPersistence>(defaults),
        .resolver = resolver,
        .configurationReporter = reporter,
        .clock = [] { return QDateTime::fromMSecsSinceEpoch(0); },
    });
    coordinator = MappingEditorCoordinator::create(
        {store, store, resolver, picker, focus, confirmer, icons, presenter, preferences, queue});
}

FileUrl MappingEditorRig::install(const QString& name)
{
    const FileUrl url = applicationUrl(QStringLiteral("/Applications/%1.app").arg(name));
    resolver->install(QStringLiteral("com.example.") + name, url, name);
    return url;
}

void MappingEditorRig::bind(QChar letter, const QString& name)
{
    store->setMapping(QString(letter), install(name));
}

std::vector<std::pair<QChar, QString>> MappingEditorRig::storedLetters() const
{
    std::vector<std::pair<QChar, QString>> letters;
    for (const auto& [letter, mapping] : store->snapshot().letterMappings) {
        letters.emplace_back(letter, mapping.bundleIdentifier);
    }
    return letters;
}

AppMapping MappingEditorRig::mappingOf(QChar letter) const
{
    return store->snapshot().letterMappings.at(letter);
}

} // namespace vexlin::testing

/*
 * Tests AppPreferencesStore: each preference enum's raw values, order and defaults, and how
 * AppPreferenceChange compares. They also cover stored values of the wrong kind reading as
 * defaults, and the HUD size migration to scale version 2 with its in-memory fallback and reports.
 * Further cases cover writes that skip the effective value, announcements to observers, observer
 * lifetime, and changes taken in from outside. TestPreferencesStorage wraps in-memory defaults,
 * records every write and can refuse or forget chosen keys. Harness builds a store over it,
 * collects the reporter's messages and clears construction-time writes.
 */
#include "preferences/AppPreferencesStore.h"

#include "foundation/ManualMainQueue.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "preferences/FileUserDefaults.h"
#include "support/FilePermissionsEnforced.h"
#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"
#include "support/TemporaryDirectory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <set>
#include <vector>

namespace vexlin {
// Lets gtest print a change by its description in failure messages. It is found by
// argument-dependent lookup, so it has to sit in the vexlin namespace beside the type.
void PrintTo(const AppPreferenceChange& change, std::ostream* out)
{
    *out << change.description().toStdString();
}
} // namespace vexlin

using namespace vexlin;

namespace {

// A storage over an in-memory defaults store that records every write and
// can lose chosen keys: "refused" keys fail the write, "forgotten" keys
// accept it and keep nothing.
class TestPreferencesStorage final : public AppPreferencesStorage {
public:
    // Reads go straight to the in-memory defaults, so a value planted with put is seen at once.
    std::optional<PropertyListValue> object(const QString& key) const override { return defaults.object(key); }
    std::optional<QString> string(const QString& key) const override { return defaults.string(key); }
    int64_t integer(const QString& key) const override { return defaults.integer(key); }
    // Every attempt is recorded first, refused and forgotten ones included, so tests can check the
    // order of writes, such as the version going to 2 and back to 1.
    DefaultsWriteResult set(const PropertyListValue& value, const QString& key) override
    {
        writes.push_back({key, value});
        if (refused.count(key) != 0) {
            // This reason text must equal kRefused, which the tests expect the store to quote in
            // its reports.
            return DefaultsWriteResult::failure(QStringLiteral("the test refuses it"));
        }
        // A forgotten key reports success yet stores nothing, so only reading it back reveals the
        // loss; the store's report then carries kNotKept.
        if (forgotten.count(key) == 0) {
            (void)defaults.set(key, value);
        }
        return DefaultsWriteResult::success();
    }

    // Seeds a value as if it were already stored, bypassing the write record and the refused and
    // forgotten sets.
    void put(const QString& key, const PropertyListValue& value) { (void)defaults.set(key, value); }

    struct Write {
        QString key;
        PropertyListValue value;
    };

    InMemoryUserDefaults defaults;
    // Holds writes in call order. Harness clears it after construction, but a store made directly
    // with create leaves the migration writes in place.
    std::vector<Write> writes;
    // Consulted on every write, so a test may add or clear keys at any point, including after the
    // store exists.
    std::set<QString> refused;
    std::set<QString> forgotten;
};

const QString kSize = AppPreferencesStore::kHUDSizeKey;
const QString kVersion = AppPreferencesStore::kHUDSizeVersionKey;
const QString kRefused = QStringLiteral("the test refuses it");
// The store's own reason for a write that succeeded but did not read back; tests compare it word
// for word.
const QString kNotKept = QStringLiteral("the settings store did not keep it");

// Builds the expected report for a migrated size whose write was lost, from the size's raw value
// and the storage's reason.
QString sizeLostMessage(const char* size, const QString& reason)
{
    return QStringLiteral("The HUD size %1 could not be saved, so it holds for this run only: %2")
        .arg(QLatin1String(size), reason);
}

// Builds the expected report for a stored size whose version write was lost.
QString versionLostMessage(const char* size, const QString& reason)
{
    return QStringLiteral("The HUD size %1 was saved, but not that it is in the current scale, so it holds for this "
                          "run only and is converted again at the next start: %2")
        .arg(QLatin1String(size), reason);
}

// A storage already migrated, so tests of other preferences start clean.
std::shared_ptr<TestPreferencesStorage> migratedStorage()
{
    auto storage = std::make_shared<TestPreferencesStorage>();
    // Version 2 is the current scale, so the store finds nothing to migrate and makes no writes or
    // reports.
    storage->put(kVersion, 2);
    return storage;
}

// messages is declared before storage and store, so it already exists when create runs the
// migration and the reporter pushes into it through this. The default argument gives each harness
// its own fresh migrated storage.
struct Harness {
    explicit Harness(std::shared_ptr<TestPreferencesStorage> withStorage = migratedStorage())
        : storage(std::move(withStorage))
        , store(AppPreferencesStore::create(storage, [this](const QString& message) { messages.push_back(message); }))
    {
        // Drops any writes made inside create, so each test counts only the writes it causes.
        storage->writes.clear();
    }

    // The caller must keep the returned observation alive, because a released one stops delivery.
    // into is captured by reference and must outlive it.
    AppPreferenceObservationPtr record(std::vector<AppPreferenceChange>& into)
    {
        return store->observe([&into](const AppPreferenceChange& change) { into.push_back(change); });
    }

    std::vector<QString> messages;
    std::shared_ptr<TestPreferencesStorage> storage;
    std::shared_ptr<AppPreferencesStore> store;
};

} // namespace

TEST(PreferenceValues, RawValuesCaseOrderAndDefaults)
{
    // Converts each case through rawValue and QVariant to text and joins the results with commas,
    // so one string shows both the order and the spelling of allCases. Opacity cases yield their
    // integers as text.
    auto raws = [](const auto& cases) {
        QStringList list;
        for (auto value : cases) {
            list << QVariant(rawValue(value)).toString();
        }
        return list.join(u',');
    };
    EXPECT_EQ(raws(PreferenceTraits<WindowPlacementPreference>::allCases), "mainDisplay,displayUnderMouse");
    EXPECT_EQ(raws(PreferenceTraits<HUDSizePreference>::allCases), "small,standard,large");
    EXPECT_EQ(raws(PreferenceTraits<ActivationModifierPreference>::allCases), "option,control");
    EXPECT_EQ(raws(PreferenceTraits<HUDActivationGesturePreference>::allCases), "doubleTap,longPress,both");
    EXPECT_EQ(raws(PreferenceTraits<HUDThemePreference>::allCases), "light,dark,system");
    EXPECT_EQ(raws(PreferenceTraits<HUDOpacityPreference>::allCases), "60,70,80,90,100");
    EXPECT_EQ(raws(PreferenceTraits<ShortcutAnimationDisplayPreference>::allCases), "mainDisplay,displayUnderMouse");

    EXPECT_EQ(PreferenceTraits<WindowPlacementPreference>::defaultValue, WindowPlacementPreference::mainDisplay);
    EXPECT_EQ(PreferenceTraits<HUDSizePreference>::defaultValue, HUDSizePreference::standard);
    EXPECT_EQ(PreferenceTraits<ActivationModifierPreference>::defaultValue, ActivationModifierPreference::option);
    EXPECT_EQ(PreferenceTraits<HUDActivationGesturePreference>::defaultValue, HUDActivationGesturePreference::both);
    EXPECT_EQ(PreferenceTraits<HUDThemePreference>::defaultValue, HUDThemePreference::system);
    EXPECT_EQ(PreferenceTraits<HUDOpacityPreference>::defaultValue, HUDOpacityPreference::oneHundred);
    EXPECT_EQ(PreferenceTraits<ShortcutAnimationDisplayPreference>::defaultValue,
        ShortcutAnimationDisplayPreference::mainDisplay);
}

TEST(PreferenceValues, FromRawAcceptsExactlyTheRawValues)
{
    EXPECT_EQ(fromRaw<HUDActivationGesturePreference>("longPress"), HUDActivationGesturePreference::longPress);
    EXPECT_EQ(fromRaw<ShortcutAnimationDisplayPreference>("displayUnderMouse"),
        ShortcutAnimationDisplayPreference::displayUnderMouse);
    EXPECT_EQ(fromRaw<HUDOpacityPreference>(90), HUDOpacityPreference::ninety);
    // Matching is exact: a different case, surrounding spaces, empty text and abbreviations are
    // all refused.
    for (const char* raw : {"Control", "control ", " control", "", "CONTROL", "ctrl"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(fromRaw<ActivationModifierPreference>(QString::fromUtf8(raw)), std::nullopt);
    }
    EXPECT_EQ(fromRaw<HUDSizePreference>("medium"), std::nullopt);
    // Only the five listed percentages convert; numbers between them, beyond them or negative
    // yield nullopt.
    for (int raw : {0, 59, 75, 101, -60}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(fromRaw<HUDOpacityPreference>(raw), std::nullopt);
    }
}

TEST(PreferenceValues, ChangesCompareByPreferenceAndValue)
{
    EXPECT_EQ(AppPreferenceChange::shortcutAnimationEnabled(true), AppPreferenceChange::shortcutAnimationEnabled(true));
    EXPECT_NE(
        AppPreferenceChange::shortcutAnimationEnabled(true), AppPreferenceChange::shortcutAnimationEnabled(false));
    // Same payload type, different preference.
    EXPECT_NE(AppPreferenceChange::shortcutAnimationEnabled(true),
        AppPreferenceChange::shortcutHidesFrontmostApplication(true));
    // Both payloads are named mainDisplay, yet the changes differ because equality also compares
    // the preference kind.
    EXPECT_NE(AppPreferenceChange::windowPlacement(WindowPlacementPreference::mainDisplay),
        AppPreferenceChange::shortcutAnimationDisplay(ShortcutAnimationDisplayPreference::mainDisplay));

    const auto change = AppPreferenceChange::activationModifier(ActivationModifierPreference::control);
    EXPECT_EQ(change.preference(), AppPreferenceChange::Preference::activationModifier);
    EXPECT_EQ(change.activationModifier(), ActivationModifierPreference::control);
    // An accessor for a preference other than the change's own returns nullopt, even when the
    // payload type would fit.
    EXPECT_EQ(change.hudSize(), std::nullopt);
    EXPECT_EQ(change.shortcutHidesFrontmostApplication(), std::nullopt);
}

TEST(AppPreferencesStore, EmptyStoreReadsEveryDefaultAndMigratesToTheCurrentScale)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    // Uses the real user-defaults adapter over in-memory defaults, so migration writes show up in
    // the defaults themselves.
    auto store = AppPreferencesStore::create(std::make_shared<UserDefaultsAppPreferencesStorage>(defaults));

    EXPECT_EQ(store->windowPlacement(), WindowPlacementPreference::mainDisplay);
    EXPECT_EQ(store->hudSize(), HUDSizePreference::standard);
    EXPECT_EQ(store->activationModifier(), ActivationModifierPreference::option);
    EXPECT_EQ(store->hudActivationGesture(), HUDActivationGesturePreference::both);
    EXPECT_EQ(store->hudTheme(), HUDThemePreference::system);
    EXPECT_EQ(store->hudOpacity(), HUDOpacityPreference::oneHundred);
    EXPECT_TRUE(store->shortcutAnimationEnabled());
    EXPECT_EQ(store->shortcutAnimationDisplay(), ShortcutAnimationDisplayPreference::mainDisplay);
    EXPECT_FALSE(store->shortcutHidesFrontmostApplication());

    // The migration is the only writer at construction.
    EXPECT_EQ(defaults->values().size(), 2u);
    // With nothing stored, migration writes the default size standard and the version, and nothing
    // else.
    EXPECT_EQ(defaults->string(kSize), "standard");
    // The version must be stored as an integer, not as text; the ASSERT stops the test before
    // integer() reads it otherwise.
    ASSERT_NE(defaults->object(kVersion)->asInteger(), nullptr);
    EXPECT_EQ(defaults->integer(kVersion), 2);
}

TEST(AppPreferencesStore, HUDSizeMigration)
{
    // version and storedSize are what is planted before the store exists. sizeAfter and
    // versionAfter are what storage holds after create, and reads is what hudSize then returns.
    struct Case {
        std::optional<int64_t> version;
        std::optional<QString> storedSize;
        std::optional<QString> sizeAfter;
        int64_t versionAfter;
        HUDSizePreference reads;
    };
    // Traced rows: at version 0, "medium" becomes "small"; at version 1, "large" becomes
    // "standard"; an unknown "Medium" becomes "standard"; a missing version counts as old. At
    // version 3, nothing is written and the version stays 3.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "standard", 2, HUDSizePreference::standard},
        {0, "medium", "small", 2, HUDSizePreference::small},
        {1, "small", "small", 2, HUDSizePreference::small},
        {1, "large", "standard", 2, HUDSizePreference::standard},
        {0, "standard", "standard", 2, HUDSizePreference::standard},
        {0, "Medium", "standard", 2, HUDSizePreference::standard},
        // Already on the current scale: left exactly as stored.
        {2, "bogus", "bogus", 2, HUDSizePreference::standard},
        {2, "large", "large", 2, HUDSizePreference::large},
        {3, std::nullopt, std::nullopt, 3, HUDSizePreference::standard},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(QStringLiteral("version %1, size %2")
                         .arg(test.version.value_or(-1))
                         .arg(test.storedSize.value_or(QStringLiteral("<none>")))
                         .toStdString());
        auto storage = std::make_shared<TestPreferencesStorage>();
        // An absent optional is left unplanted rather than stored empty, which is how the rows
        // with no version or no size arise.
        if (test.version) {
            storage->put(kVersion, *test.version);
        }
        if (test.storedSize) {
            storage->put(kSize, *test.storedSize);
        }
        // Building the harness runs the migration. Storage is then read directly to see what was
        // written, and hudSize shows what the store makes of it.
        Harness harness(storage);
        EXPECT_EQ(storage->string(kSize), test.sizeAfter);
        EXPECT_EQ(storage->integer(kVersion), test.versionAfter);
        EXPECT_EQ(harness.store->hudSize(), test.reads);
        // Every write succeeds in these rows, so no report is made.
        EXPECT_TRUE(harness.messages.empty());
    }
}

// The lost size write leaves version 1 and "medium" stored, so a later start converts again. The
// converted "small" is held in memory and named in a single report.
TEST(AppPreferencesStore, LostMigratedSizeIsReportedAndKeptForTheRun)
{
    // A refused write and a write that does not read back are the same loss.
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "write refused" : "write forgotten");
        auto storage = std::make_shared<TestPreferencesStorage>();
        storage->put(kVersion, 1);
        storage->put(kSize, "medium");
        (refuse ? storage->refused : storage->forgotten).insert(kSize);

        // Construction converts version 1 "medium" to "small" and loses that write.
        Harness harness(storage);
        EXPECT_EQ(harness.messages, std::vector<QString>{sizeLostMessage("small", refuse ? kRefused : kNotKept)});
        EXPECT_EQ(storage->integer(kVersion), 1) << "the version is not touched";
        EXPECT_EQ(storage->string(kSize), "medium");
        EXPECT_EQ(harness.store->hudSize(), HUDSizePreference::small) << "the migrated size holds for this run";
    }
}

// Here the size write succeeds but the version write is lost, so the store writes 1 back over the
// failed 2 and reports.
TEST(AppPreferencesStore, LostMigratedVersionPutsThePreviousVersionBack)
{
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "write refused" : "write forgotten");
        auto storage = std::make_shared<TestPreferencesStorage>();
        storage->put(kVersion, 1);
        storage->put(kSize, "large");
        (refuse ? storage->refused : storage->forgotten).insert(kVersion);

        // The reporter checks the text and that the last recorded write at that moment is the
        // version, which shows the report comes after the write-back.
        auto store = AppPreferencesStore::create(storage, [&](const QString& message) {
            EXPECT_EQ(message, versionLostMessage("standard", refuse ? kRefused : kNotKept));
            EXPECT_EQ(storage->writes.back().key, kVersion) << "reported after the version was written back";
        });
        // Collects the integer values of version writes in order: 2 for the attempted upgrade,
        // then 1 for the restoration.
        std::vector<QString> versionWrites;
        for (const auto& write : storage->writes) {
            if (write.key == kVersion) {
                versionWrites.push_back(QString::number(*write.value.asInteger()));
            }
        }
        EXPECT_EQ(versionWrites, (std::vector<QString>{"2", "1"}));
        EXPECT_EQ(storage->string(kSize), "standard") << "the size itself was kept";
        EXPECT_EQ(store->hudSize(), HUDSizePreference::standard);
    }
}

// No version is stored and the size key is refused, so migration's write of "standard" fails,
// leaving one report and "standard" held in memory.
TEST(AppPreferencesStore, WritingTheSizeWhileAFallbackIsHeldRetriesThePersisting)
{
    auto storage = std::make_shared<TestPreferencesStorage>();
    storage->refused.insert(kSize);
    Harness harness(storage);
    std::vector<AppPreferenceChange> changes;
    auto observation = harness.record(changes);
    ASSERT_EQ(harness.messages.size(), 1u);

    // Asking for the held value writes and announces nothing, since it already is the effective
    // size.
    harness.store->setHudSize(HUDSizePreference::standard);
    EXPECT_TRUE(changes.empty()) << "the held size is the effective one";
    EXPECT_TRUE(storage->writes.empty());

    // Still failing: the choice holds for the run, is reported and announced.
    harness.store->setHudSize(HUDSizePreference::large);
    // Still refused: "large" replaces the held value, a second report is made, and observers hear
    // of it because the effective size changed.
    EXPECT_EQ(harness.store->hudSize(), HUDSizePreference::large);
    EXPECT_EQ(harness.messages.size(), 2u);
    EXPECT_EQ(changes, std::vector{AppPreferenceChange::hudSize(HUDSizePreference::large)});

    // Working again: size and version are stored and reads go to the storage.
    storage->refused.clear();
    // Once the size write succeeds, the store also writes version 2, which migration never
    // managed, and drops its held value.
    harness.store->setHudSize(HUDSizePreference::small);
    EXPECT_EQ(storage->string(kSize), "small");
    EXPECT_EQ(storage->integer(kVersion), 2);
    EXPECT_EQ(changes.back(), AppPreferenceChange::hudSize(HUDSizePreference::small));
    // Planting a value directly, without the store, checks where hudSize now reads from.
    storage->put(kSize, "large");
    EXPECT_EQ(harness.store->hudSize(), HUDSizePreference::large) << "the fallback was emptied";
    // No third report, because the successful write is silent.
    EXPECT_EQ(harness.messages.size(), 2u);
}

// Without a reporter, the store logs the lost migration as one error under the preferences
// category, with the same text a reporter would get.
TEST(AppPreferencesStore, DefaultMigrationReporterLogsAtErrorLevel)
{
    vexlin::testing::LogCapture log;
    auto storage = std::make_shared<TestPreferencesStorage>();
    storage->refused.insert(kSize);
    // With no version and the size key refused, migration fails exactly once, on the default
    // "standard".
    auto store = AppPreferencesStore::create(storage);

    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].category, "com.plumfern.Vexlin.Preferences");
    EXPECT_EQ(errors[0].text, sizeLostMessage("standard", kRefused));
}

// A settings file nobody may read: the store saves nothing, and the log says
// what happened to the HUD size and why.
TEST(AppPreferencesStore, AnUnreadableSettingsFileIsNamedInTheLog)
{
    vexlin::testing::TemporaryDirectory folder;
    // The file holds the old size "medium" and no version.
    const QString path = folder.filePath(QStringLiteral("com.plumfern.Vexlin.plist"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PropertyList::toXml(PropertyListValue(PropertyListValue::Dictionary{{kSize, "medium"}})));
    }
    // Mode 0 removes read permission, which the load status below confirms as unreadable.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    std::shared_ptr<FileUserDefaults> defaults;
    {
        const vexlin::testing::FilePermissionsEnforced enforced;
        defaults = FileUserDefaults::open(
            path, std::make_shared<ManualMainQueue>(), std::make_shared<vexlin::platform::PosixDefaultsFileStorage>());
    }
    // Because the file cannot be read, "medium" is never seen. The store treats the size as
    // missing and migrates to "standard", not "small", as the report below shows.
    ASSERT_EQ(defaults->loadStatus().outcome, DefaultsLoadStatus::Outcome::unreadable);

    vexlin::testing::LogCapture log;
    auto store = AppPreferencesStore::create(std::make_shared<UserDefaultsAppPreferencesStorage>(defaults));
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    // Repeats the same write to obtain the defaults' own refusal reason. The report must quote
    // that reason in full, and it contains the file path.
    const QString refusal = defaults->set(kSize, "standard").error();
    EXPECT_EQ(errors[0].text, sizeLostMessage("standard", refusal));
    EXPECT_TRUE(errors[0].text.contains(path)) << errors[0].text.toStdString();
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

TEST(AppPreferencesStore, EveryPreferenceIsStoredInItsFormAndAnnounced)
{
    struct Case {
        const char* name;
        std::function<void(AppPreferencesStore&)> write;
        QString key;
        PropertyListValue stored;
        AppPreferenceChange change;
    };
    // Each row pairs a setter with the key and stored form it must produce: enum choices as their
    // raw text, opacity as the integer 80, and switches as Booleans.
    const std::vector<Case> cases = {
        {"windowPlacement", [](auto& s) { s.setWindowPlacement(WindowPlacementPreference::displayUnderMouse); },
            "settings.windowPlacement", "displayUnderMouse",
            AppPreferenceChange::windowPlacement(WindowPlacementPreference::displayUnderMouse)},
        {"hudSize", [](auto& s) { s.setHudSize(HUDSizePreference::large); }, "settings.hudSize", "large",
            AppPreferenceChange::hudSize(HUDSizePreference::large)},
        {"activationModifier", [](auto& s) { s.setActivationModifier(ActivationModifierPreference::control); },
            "settings.activationModifier", "control",
            AppPreferenceChange::activationModifier(ActivationModifierPreference::control)},
        {"hudActivationGesture", [](auto& s) { s.setHudActivationGesture(HUDActivationGesturePreference::doubleTap); },
            "settings.hudActivationGesture", "doubleTap",
            AppPreferenceChange::hudActivationGesture(HUDActivationGesturePreference::doubleTap)},
        {"hudTheme", [](auto& s) { s.setHudTheme(HUDThemePreference::dark); }, "settings.hudTheme", "dark",
            AppPreferenceChange::hudTheme(HUDThemePreference::dark)},
        {"hudOpacity", [](auto& s) { s.setHudOpacity(HUDOpacityPreference::eighty); }, "settings.hudOpacity",
            int64_t{80}, AppPreferenceChange::hudOpacity(HUDOpacityPreference::eighty)},
        {"shortcutAnimationEnabled", [](auto& s) { s.setShortcutAnimationEnabled(false); },
            "settings.shortcutAnimation.enabled", false, AppPreferenceChange::shortcutAnimationEnabled(false)},
        {"shortcutAnimationDisplay",
            [](auto& s) { s.setShortcutAnimationDisplay(ShortcutAnimationDisplayPreference::displayUnderMouse); },
            "settings.shortcutAnimation.display", "displayUnderMouse",
            AppPreferenceChange::shortcutAnimationDisplay(ShortcutAnimationDisplayPreference::displayUnderMouse)},
        {"shortcutHidesFrontmostApplication", [](auto& s) { s.setShortcutHidesFrontmostApplication(true); },
            "settings.shortcutHidesFrontmostApplication", true,
            AppPreferenceChange::shortcutHidesFrontmostApplication(true)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh migrated harness per row, so exactly one write is expected.
        Harness harness;
        std::vector<AppPreferenceChange> first;
        std::vector<AppPreferenceChange> second;
        // Two observers are registered to show that every live observer receives the same single
        // change.
        auto firstObservation = harness.record(first);
        auto secondObservation = harness.record(second);

        test.write(*harness.store);
        ASSERT_EQ(harness.storage->writes.size(), 1u);
        EXPECT_EQ(harness.storage->writes[0].key, test.key);
        EXPECT_EQ(harness.storage->writes[0].value, test.stored);
        EXPECT_EQ(first, std::vector{test.change});
        EXPECT_EQ(second, std::vector{test.change});

        // The same value again is no change.
        test.write(*harness.store);
        // The repeat equals the effective value, so no write is attempted and nothing is announced
        // a second time.
        EXPECT_EQ(harness.storage->writes.size(), 1u);
        EXPECT_EQ(first.size(), 1u);
    }
}

TEST(AppPreferencesStore, WritingTheEffectiveValueWritesNothing)
{
    Harness harness;
    std::vector<AppPreferenceChange> changes;
    auto observation = harness.record(changes);

    // Each value equals its default and nothing is stored, so the store skips every write and the
    // key stays absent.
    harness.store->setActivationModifier(ActivationModifierPreference::option);
    harness.store->setShortcutAnimationEnabled(true);
    harness.store->setHudOpacity(HUDOpacityPreference::oneHundred);
    EXPECT_TRUE(harness.storage->writes.empty());
    EXPECT_FALSE(harness.storage->object("settings.activationModifier"));

    // An unrecognised string reads as the default and is left in place when
    // the default is chosen.
    harness.storage->put("settings.activationModifier", "Control");
    // "Control" reads as option, so choosing option is no change: the stored text is kept and
    // nothing is announced.
    harness.store->setActivationModifier(ActivationModifierPreference::option);
    EXPECT_EQ(harness.storage->string("settings.activationModifier"), "Control");
    EXPECT_TRUE(changes.empty());
}

TEST(AppPreferencesStore, StoredOpacityAcceptsOnlyTheFiveIntegers)
{
    struct Case {
        const char* stored;
        std::optional<PropertyListValue> value;
        HUDOpacityPreference reads;
    };
    // Only integers equal to one of the five percentages count; real 80.0, text, Booleans and 75
    // read as the default. 4294967376 is 2^32+80, whose low 32 bits are 80, so rejecting it shows
    // the value is not cut to 32 bits before matching.
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, HUDOpacityPreference::oneHundred},
        {"real 80.0", PropertyListValue(80.0), HUDOpacityPreference::oneHundred},
        {"string 80", PropertyListValue("80"), HUDOpacityPreference::oneHundred},
        {"Boolean true", PropertyListValue(true), HUDOpacityPreference::oneHundred},
        {"integer 75", PropertyListValue(75), HUDOpacityPreference::oneHundred},
        {"integer 2^32+80", PropertyListValue(int64_t{4294967376}), HUDOpacityPreference::oneHundred},
        {"integer 80", PropertyListValue(80), HUDOpacityPreference::eighty},
        {"integer 60", PropertyListValue(60), HUDOpacityPreference::sixty},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.stored);
        Harness harness;
        if (test.value) {
            harness.storage->put("settings.hudOpacity", *test.value);
        }
        EXPECT_EQ(harness.store->hudOpacity(), test.reads);
    }
    Harness harness;
    // For an invalid stored value, storedOpacity returns the fallback it is given, here seventy,
    // instead of the preference's own default.
    harness.storage->put("settings.hudOpacity", 75);
    EXPECT_EQ(harness.store->storedOpacity("settings.hudOpacity", HUDOpacityPreference::seventy),
        HUDOpacityPreference::seventy);
}

TEST(AppPreferencesStore, StoredBoolAcceptsOnlyBooleans)
{
    struct Case {
        const char* stored;
        PropertyListValue value;
        bool animationEnabled;
        bool hidesFrontmost;
    };
    // Only the Boolean kind counts. Integers 0 and 1 and the text "false" fall back to each key's
    // default: enabled true, hides false.
    const std::vector<Case> cases = {
        {"integer 0", PropertyListValue(0), true, false},
        {"integer 1", PropertyListValue(1), true, false},
        {"string false", PropertyListValue("false"), true, false},
        {"Boolean false", PropertyListValue(false), false, false},
        {"Boolean true", PropertyListValue(true), true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.stored);
        Harness harness;
        harness.storage->put("settings.shortcutAnimation.enabled", test.value);
        harness.storage->put("settings.shortcutHidesFrontmostApplication", test.value);
        EXPECT_EQ(harness.store->shortcutAnimationEnabled(), test.animationEnabled);
        EXPECT_EQ(harness.store->shortcutHidesFrontmostApplication(), test.hidesFrontmost);
    }
}

TEST(AppPreferencesStore, ReadsAlwaysGoToTheStorage)
{
    Harness harness;
    // Each read asks storage again, so a value changed under the store is seen at once.
    harness.storage->put("settings.hudTheme", "light");
    EXPECT_EQ(harness.store->hudTheme(), HUDThemePreference::light);
    harness.storage->put("settings.hudTheme", "dark");
    EXPECT_EQ(harness.store->hudTheme(), HUDThemePreference::dark);
    harness.storage->put("settings.hudTheme", 1);
    EXPECT_EQ(harness.store->hudTheme(), HUDThemePreference::system) << "a value of another kind reads as the default";
    EXPECT_TRUE(harness.storage->writes.empty()) << "reading never rewrites";
}

TEST(AppPreferencesStore, AFailedWriteAnnouncesNothing)
{
    Harness harness;
    // The theme keeps no in-memory value: after a refused write it still reads the old default,
    // and nothing is announced.
    harness.storage->refused.insert("settings.hudTheme");
    std::vector<AppPreferenceChange> changes;
    auto observation = harness.record(changes);

    harness.store->setHudTheme(HUDThemePreference::dark);
    EXPECT_EQ(harness.store->hudTheme(), HUDThemePreference::system);
    EXPECT_TRUE(changes.empty());

    // Once the key is accepted, the same request writes and announces, since the failed attempt
    // left system as the effective value.
    harness.storage->refused.clear();
    harness.store->setHudTheme(HUDThemePreference::dark);
    EXPECT_EQ(changes, std::vector{AppPreferenceChange::hudTheme(HUDThemePreference::dark)});
}

TEST(AppPreferencesStore, ObserversChangedDuringAnAnnouncementTakeEffectAfterIt)
{
    Harness harness;
    std::vector<QString> calls;
    AppPreferenceObservationPtr cancelled;
    AppPreferenceObservationPtr late;

    // During the first announcement, this handler cancels the other observer and adds a late one;
    // the null check on late makes it add only once.
    auto canceller = harness.store->observe([&](const AppPreferenceChange&) {
        calls.push_back("canceller");
        if (cancelled) {
            cancelled->cancel();
        }
        if (!late) {
            late = harness.store->observe([&](const AppPreferenceChange&) { calls.push_back("late"); });
        }
    });
    cancelled = harness.store->observe([&](const AppPreferenceChange&) { calls.push_back("cancelled"); });

    // Changes made mid-announcement apply after it, so both original observers run and the late
    // one does not. Sorting removes any dependence on call order.
    harness.store->setHudTheme(HUDThemePreference::dark);
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<QString>{"cancelled", "canceller"}));

    calls.clear();
    // In the next announcement, the cancelled observer is gone and the late one runs.
    harness.store->setHudTheme(HUDThemePreference::light);
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<QString>{"canceller", "late"}));
}

TEST(AppPreferencesStore, ObservationsEndWhenCancelledOrReleased)
{
    Harness harness;
    int calls = 0;
    auto cancelledTwice = harness.store->observe([&](const AppPreferenceChange&) { ++calls; });
    // A second cancel on the same observation does nothing.
    cancelledTwice->cancel();
    cancelledTwice->cancel();
    harness.store->observe([&](const AppPreferenceChange&) { ++calls; }); // released at once
    harness.store->setHudTheme(HUDThemePreference::dark);
    EXPECT_EQ(calls, 0);

    // The store keeps what a handler captures only while its observation lives.
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> weakCaptured = captured;
    // The handler's copy keeps the int alive after the local pointer is reset, and the one
    // announcement raises it to 1.
    auto observation = harness.store->observe([captured](const AppPreferenceChange&) { ++*captured; });
    captured.reset();
    harness.store->setHudTheme(HUDThemePreference::light);
    EXPECT_EQ(*weakCaptured.lock(), 1);
    // Cancelling releases the handler, and with it the last owner of the int.
    observation->cancel();
    EXPECT_TRUE(weakCaptured.expired());

    // Cancelling or releasing after the store is gone is harmless.
    auto outliving = harness.store->observe([&](const AppPreferenceChange&) { ++calls; });
    auto released = harness.store->observe([&](const AppPreferenceChange&) { ++calls; });
    // The store is destroyed while both observations remain. Cancelling one and releasing the
    // other afterwards must call nothing.
    harness.store.reset();
    outliving->cancel();
    released.reset();
    EXPECT_EQ(calls, 0);
}

TEST(AppPreferencesStore, ValuesAnotherProgramChangedAreAnnouncedWhenTheirEffectChanges)
{
    Harness harness;
    std::vector<AppPreferenceChange> changes;
    auto observation = harness.record(changes);
    // These helpers build the optional old and new values that a DefaultsChange carries.
    const auto text = [](const char* value) { return std::optional<PropertyListValue>(QString::fromUtf8(value)); };
    const auto number = [](int64_t value) { return std::optional<PropertyListValue>(value); };
    const auto flag = [](bool value) { return std::optional<PropertyListValue>(value); };
    const std::optional<PropertyListValue> none;
    // Each change names a key with its old and new values. An announcement is made only when the
    // effective value read from old differs from the one read from new; for example, "blue" reads
    // as system, as does nothing.
    const struct {
        const char* name;
        DefaultsChange change;
        std::vector<AppPreferenceChange> announced;
    } cases[] = {
        {"a theme chosen by hand", {AppPreferencesStore::kHUDThemeKey, none, text("dark")},
            {AppPreferenceChange::hudTheme(HUDThemePreference::dark)}},
        {"an unknown value reads as the default it replaced", {AppPreferencesStore::kHUDThemeKey, none, text("blue")},
            {}},
        {"a removed modifier is the default again",
            {AppPreferencesStore::kActivationModifierKey, text("control"), none},
            {AppPreferenceChange::activationModifier(ActivationModifierPreference::option)}},
        {"an opacity of the right kind", {AppPreferencesStore::kHUDOpacityKey, number(100), number(70)},
            {AppPreferenceChange::hudOpacity(HUDOpacityPreference::seventy)}},
        {"an opacity written as text stays the default", {AppPreferencesStore::kHUDOpacityKey, none, text("70")}, {}},
        {"a Boolean", {AppPreferencesStore::kShortcutHidesFrontmostApplicationKey, none, flag(true)},
            {AppPreferenceChange::shortcutHidesFrontmostApplication(true)}},
        {"an integer where a Boolean belongs", {AppPreferencesStore::kShortcutAnimationEnabledKey, none, number(0)},
            {}},
        {"the size's version is not a preference", {kVersion, number(2), number(1)}, {}},
        {"a key of no preference", {QStringLiteral("letterMappings.v1"), none, text("[]")}, {}},
    };
    // Storage is never updated here, so the store can only judge each change from the values the
    // change carries.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Cleared per row, so each row sees only its own announcements.
        changes.clear();
        harness.store->takeOutsideChanges({row.change});
        EXPECT_EQ(changes, row.announced);
    }
    EXPECT_TRUE(harness.storage->writes.empty()) << "taking changes in writes nothing";

    // Several at once, each announced once.
    changes.clear();
    // Two changes in one call yield one announcement each, in the order given.
    harness.store->takeOutsideChanges({{AppPreferencesStore::kHUDThemeKey, text("light"), text("system")},
        {AppPreferencesStore::kWindowPlacementKey, none, text("displayUnderMouse")}});
    EXPECT_EQ(changes,
        (std::vector{AppPreferenceChange::hudTheme(HUDThemePreference::system),
            AppPreferenceChange::windowPlacement(WindowPlacementPreference::displayUnderMouse)}));
}

// While migration's "standard" is held in memory, an outside change to the stored size is neither
// announced nor read, so hudSize keeps the held value.
TEST(AppPreferencesStore, WhileTheSizeLivesInMemoryTheFilesSizeIsNotAnnounced)
{
    auto storage = std::make_shared<TestPreferencesStorage>();
    storage->refused.insert(kSize);
    Harness harness(storage);
    std::vector<AppPreferenceChange> changes;
    auto observation = harness.record(changes);
    // The old value is absent and the new one is "large"; under the held fallback, the effective
    // size does not change.
    harness.store->takeOutsideChanges({{kSize, std::nullopt, PropertyListValue(QStringLiteral("large"))}});
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(harness.store->hudSize(), HUDSizePreference::standard);
}

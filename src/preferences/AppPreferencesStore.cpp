/*
 * Persists the preferences through a key-value storage interface, with an adapter over
 * UserDefaults as one storage. Readers turn a stored entry into the effective value, falling back
 * to the preference's default when the entry is missing, of another type or unrecognised. Writers
 * compare with that effective value, write only on a difference and announce the change to
 * observers only when the storage accepted it. The HUD size is converted from an older scale at
 * construction; when the result cannot be saved it lives in migratedHUDSizeFallback_, which then
 * wins over storage for reads, writes and outside changes. takeOutsideChanges turns edits others
 * made to the stored keys into announcements, by the same reading rules.
 */
#include "preferences/AppPreferencesStore.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"

namespace vexlin {

UserDefaultsAppPreferencesStorage::UserDefaultsAppPreferencesStorage(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults))
{
}

std::optional<PropertyListValue> UserDefaultsAppPreferencesStorage::object(const QString& key) const
{
    return defaults_->object(key);
}

std::optional<QString> UserDefaultsAppPreferencesStorage::string(const QString& key) const
{
    return defaults_->string(key);
}

int64_t UserDefaultsAppPreferencesStorage::integer(const QString& key) const
{
    return defaults_->integer(key);
}

// UserDefaults::set takes the key first, the storage interface takes the value first; the
// arguments are swapped here.
DefaultsWriteResult UserDefaultsAppPreferencesStorage::set(const PropertyListValue& value, const QString& key)
{
    return defaults_->set(key, value);
}

// ---------------------------------------------------------------------------

namespace {

// Why a write was lost: the store's refusal, or a value that did not read back.
QString lossReason(const DefaultsWriteResult& written)
{
    // A truthy result means the store accepted the write but a read-back differed; a falsy one
    // carries its own error text describing the refusal.
    return written ? QStringLiteral("the settings store did not keep it") : written.error();
}

} // namespace

// The reporter used when create is given none: a critical log line in the preferences category.
void AppPreferencesStore::logMigrationFailure(const QString& message)
{
    qCCritical(lcPreferences, "%s", qUtf8Printable(message));
}

// An empty reporter is replaced, so a migration failure is always reported somewhere.
std::shared_ptr<AppPreferencesStore> AppPreferencesStore::create(
    std::shared_ptr<AppPreferencesStorage> storage, MigrationFailureReporter migrationFailureReporter)
{
    if (!migrationFailureReporter) {
        migrationFailureReporter = &AppPreferencesStore::logMigrationFailure;
    }
    return std::shared_ptr<AppPreferencesStore>(
        new AppPreferencesStore(std::move(storage), std::move(migrationFailureReporter)));
}

// Migrating here means the first hudSize read already sees the current scale, or the in-memory
// fallback.
AppPreferencesStore::AppPreferencesStore(
    std::shared_ptr<AppPreferencesStorage> storage, MigrationFailureReporter reporter)
    : storage_(std::move(storage))
    , migrationFailureReporter_(std::move(reporter))
{
    VEXLIN_ASSERT_MAIN_THREAD();
    migrateHUDSizeIfNeeded();
}

namespace {

// The effective value of a stored value, by the same rules as the readers.
template <typename Preference> Preference effectivePreference(const std::optional<PropertyListValue>& stored)
{
    // Only a string entry is considered: a stored integer 1 for the theme reads as the default,
    // system.
    if (const QString* text = stored ? stored->asString() : nullptr) {
        if (const auto value = fromRaw<Preference>(*text)) {
            return *value;
        }
    }
    return PreferenceTraits<Preference>::defaultValue;
}

// Only a Boolean entry counts; an integer 0 or 1 reads as the default.
bool effectiveBool(const std::optional<PropertyListValue>& stored, bool defaultValue)
{
    const bool* value = stored ? stored->asBoolean() : nullptr;
    return value != nullptr ? *value : defaultValue;
}

HUDOpacityPreference effectiveOpacity(const std::optional<PropertyListValue>& stored, HUDOpacityPreference defaultValue)
{
    // Only an integer counts: a Boolean, a real (even a whole one) or a
    // string of digits reads as the default.
    const int64_t* percent = stored ? stored->asInteger() : nullptr;
    if (percent == nullptr) {
        return defaultValue;
    }
    // A stored integer 80 reads as eighty; 75 or 0 match no case and read as the default.
    for (const HUDOpacityPreference candidate : PreferenceTraits<HUDOpacityPreference>::allCases) {
        if (rawValue(candidate) == *percent) {
            return candidate;
        }
    }
    return defaultValue;
}

} // namespace

// The same rule as effectivePreference, read through the storage's string accessor: "medium"
// stored for the HUD size matches no case and reads as standard.
template <typename Preference> Preference AppPreferencesStore::storedPreference(const QString& key) const
{
    if (const auto stored = storage_->string(key)) {
        if (const auto value = fromRaw<Preference>(*stored)) {
            return *value;
        }
    }
    return PreferenceTraits<Preference>::defaultValue;
}

template <typename Preference>
void AppPreferencesStore::writePreference(
    const QString& key, Preference value, AppPreferenceChange (*change)(Preference))
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Setting the effective value writes nothing, so an unrecognised stored
    // string stays in place when the default is chosen.
    if (storedPreference<Preference>(key) == value) {
        return;
    }
    // Observers hear of the change only after the storage accepted it; on a refusal store has
    // already logged, and the previous effective value stays.
    if (store(rawValue(value), key)) {
        announce(change(value));
    }
}

void AppPreferencesStore::writeBool(
    const QString& key, bool value, bool defaultValue, AppPreferenceChange (*change)(bool))
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Compares with the effective value: with a stored integer 1 and a default of true, setting
    // true writes nothing.
    if (storedBool(key, defaultValue) == value) {
        return;
    }
    if (store(value, key)) {
        announce(change(value));
    }
}

bool AppPreferencesStore::store(const PropertyListValue& value, const QString& key)
{
    const DefaultsWriteResult written = storage_->set(value, key);
    if (written) {
        return true;
    }
    // The effective value did not change, so there is nothing to announce. A
    // failing save is the store's to log, once for its kind, not once per
    // change.
    if (!written.isLogged()) {
        // A result already logged by the storage is not logged a second time here.
        qCCritical(
            lcPreferences, "Could not store the preference %s; it keeps its previous value.", qUtf8Printable(key));
    }
    return false;
}

WindowPlacementPreference AppPreferencesStore::windowPlacement() const
{
    return storedPreference<WindowPlacementPreference>(kWindowPlacementKey);
}

void AppPreferencesStore::setWindowPlacement(WindowPlacementPreference value)
{
    writePreference(kWindowPlacementKey, value, &AppPreferenceChange::windowPlacement);
}

HUDSizePreference AppPreferencesStore::hudSize() const
{
    // The in-memory size wins over storage whenever the migration or a later write could not
    // persist.
    if (migratedHUDSizeFallback_) {
        return *migratedHUDSizeFallback_;
    }
    return storedPreference<HUDSizePreference>(kHUDSizeKey);
}

void AppPreferencesStore::setHudSize(HUDSizePreference value)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!migratedHUDSizeFallback_) {
        writePreference(kHUDSizeKey, value, &AppPreferenceChange::hudSize);
        return;
    }
    // The storage lost the size before: retry the whole persisting, version
    // included, and keep the choice in memory for this run either way.
    if (*migratedHUDSizeFallback_ == value) {
        return;
    }
    // Set before persisting so reads see the new size at once; persistMigratedHUDSize also sets it
    // on failure, and only success clears it.
    migratedHUDSizeFallback_ = value;
    // The version stored now is passed as the previous one, so a failed version write restores
    // exactly what was there.
    if (persistMigratedHUDSize(value, storage_->integer(kHUDSizeVersionKey))) {
        migratedHUDSizeFallback_.reset();
    }
    // Announced whether or not it persisted: the effective size, stored or in memory, is now value
    // either way.
    announce(AppPreferenceChange::hudSize(value));
}

ActivationModifierPreference AppPreferencesStore::activationModifier() const
{
    return storedPreference<ActivationModifierPreference>(kActivationModifierKey);
}

void AppPreferencesStore::setActivationModifier(ActivationModifierPreference value)
{
    writePreference(kActivationModifierKey, value, &AppPreferenceChange::activationModifier);
}

HUDActivationGesturePreference AppPreferencesStore::hudActivationGesture() const
{
    return storedPreference<HUDActivationGesturePreference>(kHUDActivationGestureKey);
}

void AppPreferencesStore::setHudActivationGesture(HUDActivationGesturePreference value)
{
    writePreference(kHUDActivationGestureKey, value, &AppPreferenceChange::hudActivationGesture);
}

HUDThemePreference AppPreferencesStore::hudTheme() const
{
    return storedPreference<HUDThemePreference>(kHUDThemeKey);
}

void AppPreferencesStore::setHudTheme(HUDThemePreference value)
{
    writePreference(kHUDThemeKey, value, &AppPreferenceChange::hudTheme);
}

HUDOpacityPreference AppPreferencesStore::hudOpacity() const
{
    // Its default, oneHundred, matches the table's default; takeOutsideChanges uses the same one.
    return storedOpacity(kHUDOpacityKey, HUDOpacityPreference::oneHundred);
}

void AppPreferencesStore::setHudOpacity(HUDOpacityPreference value)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Compares the effective value: a stored string "90" reads as oneHundred, so setting
    // oneHundred writes nothing and leaves the string.
    if (hudOpacity() == value) {
        return;
    }
    // Written as an integer because effectiveOpacity accepts nothing else; eighty is stored as 80.
    if (store(int64_t{rawValue(value)}, kHUDOpacityKey)) {
        announce(AppPreferenceChange::hudOpacity(value));
    }
}

bool AppPreferencesStore::shortcutAnimationEnabled() const
{
    // The default true here must match the one takeOutsideChanges uses for this key.
    return storedBool(kShortcutAnimationEnabledKey, true);
}

void AppPreferencesStore::setShortcutAnimationEnabled(bool value)
{
    writeBool(kShortcutAnimationEnabledKey, value, true, &AppPreferenceChange::shortcutAnimationEnabled);
}

ShortcutAnimationDisplayPreference AppPreferencesStore::shortcutAnimationDisplay() const
{
    return storedPreference<ShortcutAnimationDisplayPreference>(kShortcutAnimationDisplayKey);
}

void AppPreferencesStore::setShortcutAnimationDisplay(ShortcutAnimationDisplayPreference value)
{
    writePreference(kShortcutAnimationDisplayKey, value, &AppPreferenceChange::shortcutAnimationDisplay);
}

bool AppPreferencesStore::shortcutHidesFrontmostApplication() const
{
    // The default false here must match the one takeOutsideChanges uses for this key.
    return storedBool(kShortcutHidesFrontmostApplicationKey, false);
}

void AppPreferencesStore::setShortcutHidesFrontmostApplication(bool value)
{
    writeBool(
        kShortcutHidesFrontmostApplicationKey, value, false, &AppPreferenceChange::shortcutHidesFrontmostApplication);
}

bool AppPreferencesStore::storedBool(const QString& key, bool defaultValue) const
{
    const auto stored = storage_->object(key);
    if (stored && stored->asBoolean() != nullptr) {
        return *stored->asBoolean();
    }
    return defaultValue;
}

HUDOpacityPreference AppPreferencesStore::storedOpacity(const QString& key, HUDOpacityPreference defaultValue) const
{
    return effectiveOpacity(storage_->object(key), defaultValue);
}

void AppPreferencesStore::migrateHUDSizeIfNeeded()
{
    // Any version above 1 returns without touching storage; lower ones are converted.
    const int64_t version = storage_->integer(kHUDSizeVersionKey);
    if (version > 1) {
        return;
    }
    // The older scale was small, medium, large; its large is today's standard.
    const auto stored = storage_->string(kHUDSizeKey);
    // "small" and "medium" both become small; "large", any other string or a missing entry becomes
    // standard.
    const bool wasSmall = stored == QStringLiteral("small") || stored == QStringLiteral("medium");
    // Always writes, even when the stored name already matches, so that the version key gets
    // written too.
    persistMigratedHUDSize(wasSmall ? HUDSizePreference::small : HUDSizePreference::standard, version);
}

bool AppPreferencesStore::persistMigratedHUDSize(HUDSizePreference size, int64_t previousVersion)
{
    const QString raw = rawValue(size);
    // A refused write and a value that does not read back are the same loss.
    const DefaultsWriteResult sizeWritten = storage_->set(raw, kHUDSizeKey);
    // A write reported as accepted still counts as lost when reading back gives another string or
    // none.
    if (!sizeWritten || storage_->string(kHUDSizeKey) != raw) {
        migratedHUDSizeFallback_ = size;
        migrationFailureReporter_(
            QStringLiteral("The HUD size %1 could not be saved, so it holds for this run only: %2")
                .arg(raw, lossReason(sizeWritten)));
        return false;
    }
    // The version is written only after the size is confirmed, so the current version never stands
    // over a size still in the old scale.
    const DefaultsWriteResult versionWritten = storage_->set(kCurrentHUDSizeVersion, kHUDSizeVersionKey);
    if (versionWritten && storage_->integer(kHUDSizeVersionKey) == kCurrentHUDSizeVersion) {
        return true;
    }
    // Put the old version back so the next launch migrates again; if even
    // that write is refused there is nothing further to try.
    (void)storage_->set(previousVersion, kHUDSizeVersionKey);
    migratedHUDSizeFallback_ = size;
    migrationFailureReporter_(QStringLiteral("The HUD size %1 was saved, but not that it is in the current scale, so "
                                             "it holds for this run only and is converted again at the next start: %2")
                                  .arg(raw, lossReason(versionWritten)));
    return false;
}

AppPreferenceObservationPtr AppPreferencesStore::observe(AppPreferenceChangeHandler handler)
{
    // Handlers registered or cancelled by a handler take effect from the
    // next change on.
    return observers_.add(std::move(handler));
}

void AppPreferencesStore::announce(const AppPreferenceChange& change)
{
    // Handlers run synchronously, inside the write that caused the change.
    observers_.notify(change);
}

void AppPreferencesStore::takeOutsideChanges(const std::vector<DefaultsChange>& changes)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    std::vector<AppPreferenceChange> announced;
    // Changes are collected first and announced after the loop, so all of the batch is compared
    // before any handler runs.
    const auto compare = [&announced](auto before, auto after, AppPreferenceChange (*make)(decltype(after))) {
        if (before != after) {
            announced.push_back(make(after));
        }
    };
    for (const DefaultsChange& change : changes) {
        const QString& key = change.key;
        const auto& before = change.before;
        const auto& after = change.after;
        // Keys other than the nine preference keys are ignored.
        if (key == kWindowPlacementKey) {
            compare(effectivePreference<WindowPlacementPreference>(before),
                effectivePreference<WindowPlacementPreference>(after), &AppPreferenceChange::windowPlacement);
        } else if (key == kHUDSizeKey) {
            // While the size lives in memory, the file's says nothing about
            // the size in effect.
            if (!migratedHUDSizeFallback_) {
                compare(effectivePreference<HUDSizePreference>(before), effectivePreference<HUDSizePreference>(after),
                    &AppPreferenceChange::hudSize);
            }
        } else if (key == kActivationModifierKey) {
            compare(effectivePreference<ActivationModifierPreference>(before),
                effectivePreference<ActivationModifierPreference>(after), &AppPreferenceChange::activationModifier);
        } else if (key == kHUDActivationGestureKey) {
            compare(effectivePreference<HUDActivationGesturePreference>(before),
                effectivePreference<HUDActivationGesturePreference>(after), &AppPreferenceChange::hudActivationGesture);
        } else if (key == kHUDThemeKey) {
            // A stored "dark" changed to "Dark" reads as dark then system, so hudTheme(system) is
            // announced; "Dark" to "DARK" announces nothing.
            compare(effectivePreference<HUDThemePreference>(before), effectivePreference<HUDThemePreference>(after),
                &AppPreferenceChange::hudTheme);
        } else if (key == kHUDOpacityKey) {
            compare(effectiveOpacity(before, HUDOpacityPreference::oneHundred),
                effectiveOpacity(after, HUDOpacityPreference::oneHundred), &AppPreferenceChange::hudOpacity);
        } else if (key == kShortcutAnimationEnabledKey) {
            compare(effectiveBool(before, true), effectiveBool(after, true),
                &AppPreferenceChange::shortcutAnimationEnabled);
        } else if (key == kShortcutAnimationDisplayKey) {
            compare(effectivePreference<ShortcutAnimationDisplayPreference>(before),
                effectivePreference<ShortcutAnimationDisplayPreference>(after),
                &AppPreferenceChange::shortcutAnimationDisplay);
        } else if (key == kShortcutHidesFrontmostApplicationKey) {
            compare(effectiveBool(before, false), effectiveBool(after, false),
                &AppPreferenceChange::shortcutHidesFrontmostApplication);
        }
    }
    // Announced in the order the changes were given.
    for (const AppPreferenceChange& change : announced) {
        announce(change);
    }
}

} // namespace vexlin

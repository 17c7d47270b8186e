/*
 * Reads and writes the app's preferences through a storage adapter, and tells observers about each
 * change that storage accepted. A preference that is missing or unrecognised in storage reads as
 * its default. UserDefaultsAppPreferencesStorage passes the four storage calls on to a
 * UserDefaults object. The constructor must run on the main thread, and it migrates the HUD size
 * before anything can read it. If that migration cannot be persisted, the chosen size is held in
 * migratedHUDSizeFallback_; hudSize reads that field ahead of storage, and setHudSize retries the
 * persisting. Setters skip any write that would not change the effective value.
 */
#include "shell/services/AppPreferencesStore.h"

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

bool UserDefaultsAppPreferencesStorage::set(const PropertyListValue& value, const QString& key)
{
    // The status is reduced to a Boolean; false makes store log the key and skip the announcement.
    return defaults_->set(key, value).ok();
}

// ---------------------------------------------------------------------------

namespace {

const QString kSizeValueFailure
    = QStringLiteral("HUD size migration persistence error: Failed to persist migrated HUD size value.");
const QString kSizeVersionFailure
    = QStringLiteral("HUD size migration persistence error: Failed to persist migrated HUD size version.");

} // namespace

void AppPreferencesStore::logMigrationFailure(const QString& message)
{
    qCCritical(lcPreferences, "%s", qUtf8Printable(message));
}

std::shared_ptr<AppPreferencesStore> AppPreferencesStore::create(
    std::shared_ptr<AppPreferencesStorage> storage, MigrationFailureReporter migrationFailureReporter)
{
    // An empty reporter is replaced by logging, so persistMigratedHUDSize can call the reporter
    // without checking it first.
    if (!migrationFailureReporter) {
        migrationFailureReporter = &AppPreferencesStore::logMigrationFailure;
    }
    return std::shared_ptr<AppPreferencesStore>(
        new AppPreferencesStore(std::move(storage), std::move(migrationFailureReporter)));
}

AppPreferencesStore::AppPreferencesStore(
    std::shared_ptr<AppPreferencesStorage> storage, MigrationFailureReporter reporter)
    : storage_(std::move(storage))
    , migrationFailureReporter_(std::move(reporter))
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Migration runs before any getter can be called, so the first hudSize already sees the
    // migrated value or its in-memory fallback.
    migrateHUDSizeIfNeeded();
}

template <typename Preference> Preference AppPreferencesStore::storedPreference(const QString& key) const
{
    // A missing key and a string that fromRaw does not recognise both end in the type's
    // defaultValue.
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
    // The change is announced only after storage accepted the write, so observers do not hear of a
    // value that storage does not hold.
    if (store(rawValue(value), key)) {
        announce(change(value));
    }
}

void AppPreferencesStore::writeBool(
    const QString& key, bool value, bool defaultValue, AppPreferenceChange (*change)(bool))
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // The comparison is against the effective value. For example, with default true and a stored
    // value that is not a Boolean, setting true writes nothing and announces nothing.
    if (storedBool(key, defaultValue) == value) {
        return;
    }
    if (store(value, key)) {
        announce(change(value));
    }
}

// Returns whether storage accepted the value; every setter except setHudSize announces only on
// true.
bool AppPreferencesStore::store(const PropertyListValue& value, const QString& key)
{
    if (storage_->set(value, key)) {
        return true;
    }
    // The effective value did not change, so there is nothing to announce.
    qCCritical(lcPreferences, "Could not store the preference %s; it keeps its previous value.", qUtf8Printable(key));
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
    // While the fallback is set, storage lost the migrated size, so the choice held in memory wins
    // over whatever storage returns.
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
    migratedHUDSizeFallback_ = value;
    // The version currently stored is passed in as the one to restore if the version write fails;
    // on success the fallback is cleared and reads go back to storage.
    if (persistMigratedHUDSize(value, storage_->integer(kHUDSizeVersionKey))) {
        migratedHUDSizeFallback_.reset();
    }
    // The announcement happens even when the retry failed, because the effective in-memory size
    // did change.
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
    return storedOpacity(kHUDOpacityKey, HUDOpacityPreference::oneHundred);
}

void AppPreferencesStore::setHudOpacity(HUDOpacityPreference value)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // The comparison goes through hudOpacity, so an unrecognised stored integer counts as
    // oneHundred, and setting oneHundred over it writes nothing.
    if (hudOpacity() == value) {
        return;
    }
    // The value is stored as an integer because storedOpacity accepts only integers on reading.
    if (store(int64_t{rawValue(value)}, kHUDOpacityKey)) {
        announce(AppPreferenceChange::hudOpacity(value));
    }
}

bool AppPreferencesStore::shortcutAnimationEnabled() const
{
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
    // Only a stored Boolean counts; a missing value or any other type reads as defaultValue.
    if (stored && stored->asBoolean() != nullptr) {
        return *stored->asBoolean();
    }
    return defaultValue;
}

HUDOpacityPreference AppPreferencesStore::storedOpacity(const QString& key, HUDOpacityPreference defaultValue) const
{
    const auto stored = storage_->object(key);
    // Only an integer counts: a Boolean, a real (even a whole one) or a
    // string of digits reads as the default.
    if (!stored || stored->asInteger() == nullptr) {
        return defaultValue;
    }
    const int64_t percent = *stored->asInteger();
    // The stored integer must equal some case's raw value exactly; an integer that matches no case
    // falls through to defaultValue.
    for (const HUDOpacityPreference candidate : PreferenceTraits<HUDOpacityPreference>::allCases) {
        if (rawValue(candidate) == percent) {
            return candidate;
        }
    }
    return defaultValue;
}

void AppPreferencesStore::migrateHUDSizeIfNeeded()
{
    const int64_t version = storage_->integer(kHUDSizeVersionKey);
    // Only a stored version of 1 or below is migrated; a higher version means this already
    // happened.
    if (version > 1) {
        return;
    }
    // The older scale was small, medium, large; its large is today's standard.
    const auto stored = storage_->string(kHUDSizeKey);
    // For example, a stored "medium" becomes small, while "large", any other string or a missing
    // value becomes standard.
    const bool wasSmall = stored == QStringLiteral("small") || stored == QStringLiteral("medium");
    // The result is ignored here: on failure persistMigratedHUDSize has already set the fallback
    // and reported.
    persistMigratedHUDSize(wasSmall ? HUDSizePreference::small : HUDSizePreference::standard, version);
}

bool AppPreferencesStore::persistMigratedHUDSize(HUDSizePreference size, int64_t previousVersion)
{
    const QString raw = rawValue(size);
    // A refused write and a value that does not read back are the same loss.
    const bool sizeWritten = storage_->set(raw, kHUDSizeKey);
    // The value is read back to catch a write that storage reported as done but that did not take
    // effect.
    if (!sizeWritten || storage_->string(kHUDSizeKey) != raw) {
        migratedHUDSizeFallback_ = size;
        migrationFailureReporter_(kSizeValueFailure);
        return false;
    }
    // The version is written only after the size is confirmed, so storage never marks the
    // migration done without holding the migrated size.
    const bool versionWritten = storage_->set(kCurrentHUDSizeVersion, kHUDSizeVersionKey);
    if (versionWritten && storage_->integer(kHUDSizeVersionKey) == kCurrentHUDSizeVersion) {
        return true;
    }
    // Put the old version back so the next launch migrates again; if even
    // that write is refused there is nothing further to try.
    [[maybe_unused]] const bool restored = storage_->set(previousVersion, kHUDSizeVersionKey);
    // The size did stick, but it is still kept in memory, so hudSize and setHudSize treat this
    // launch as unmigrated.
    migratedHUDSizeFallback_ = size;
    migrationFailureReporter_(kSizeVersionFailure);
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
    // Every registered handler is notified through observers_; the comment on observe covers
    // handlers added or cancelled during a notification.
    observers_.notify(change);
}

} // namespace vexlin

#include "catalog/LetterMappingPersistence.h"

#include "catalog/KeyboardMappings.h"
#include "foundation/UnicodeText.h"
#include "platform/ApplicationLocation.h"
#include "preferences/ConfigurationFailureReporting.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace vexlin {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A real array of records is three levels deep; members we ignore may nest a
// little. Anything deeper is not ours and is refused before it costs memory.
constexpr int kMaximumJsonDepth = 32;

struct JsonTooDeep { };

// A bundle ("*.app") or a desktop entry ("*.desktop").
bool isApplicationFileUrl(const FileUrl& url)
{
    return platform::isApplicationLocation(url);
}

// The location in the form it is saved in, when that form reads back as the
// same path. A path holding a character that URLs cannot carry faithfully
// (a noncharacter such as U+FFFF decodes as replacement characters) would
// change at every save and load, so it is refused like any other bad URL.
std::optional<FileUrl> savedApplicationLocation(const FileUrl& url)
{
    if (!isApplicationFileUrl(url)) {
        return std::nullopt;
    }
    FileUrl standard = url.standardized();
    const std::optional<FileUrl> readBack = FileUrl::parse(standard.absoluteString());
    if (!readBack || readBack->path() != standard.path()) {
        return std::nullopt;
    }
    return standard;
}

// The key under which two identifiers name the same application.
QString applicationKey(const QString& bundleIdentifier)
{
    return bundleIdentifier.toLower().normalized(QString::NormalizationForm_C);
}

std::optional<QString> stringMember(const Json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get_ref<const std::string&>());
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

bool operator==(const LetterMappingRecord& a, const LetterMappingRecord& b)
{
    return a.lastKnownURL == b.lastKnownURL && a.catalogResolvedURL == b.catalogResolvedURL
        && canonicallyEqual(a.letter, b.letter) && canonicallyEqual(a.bundleIdentifier, b.bundleIdentifier)
        && canonicallyEqual(a.displayName, b.displayName);
}

UserDefaultsMappingPersistence::UserDefaultsMappingPersistence(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults))
{
}

std::optional<PropertyListValue> UserDefaultsMappingPersistence::readMappingValue() const
{
    return defaults_->object(QString::fromLatin1(LetterMappingPersistence::kStorageKey));
}

DefaultsWriteResult UserDefaultsMappingPersistence::writeMappingData(const QByteArray& data)
{
    return defaults_->set(QString::fromLatin1(LetterMappingPersistence::kStorageKey), PropertyListValue(data));
}

DefaultsWriteResult UserDefaultsMappingPersistence::writeBackup(const QString& key, const PropertyListValue& value)
{
    return defaults_->set(key, value);
}

MappingPersistenceError::MappingPersistenceError(Kind kind, QString message)
    : kind_(kind)
    , message_(std::move(message))
    , what_(message_.toStdString())
{
}

MappingQuarantineError::MappingQuarantineError(Kind kind, QString message)
    : kind_(kind)
    , message_(std::move(message))
    , what_(message_.toStdString())
{
}

namespace LetterMappingPersistence {

QByteArray encode(const std::vector<LetterMappingRecord>& records)
{
    OrderedJson array = OrderedJson::array();
    for (const LetterMappingRecord& record : records) {
        OrderedJson object = OrderedJson::object();
        object["letter"] = utf8(record.letter);
        object["bundleIdentifier"] = utf8(record.bundleIdentifier);
        object["displayName"] = utf8(record.displayName);
        object["lastKnownURL"] = utf8(record.lastKnownURL.absoluteString());
        if (record.catalogResolvedURL) {
            object["catalogResolvedURL"] = utf8(record.catalogResolvedURL->absoluteString());
        }
        array.push_back(std::move(object));
    }
    std::string text;
    try {
        text = array.dump();
    } catch (const OrderedJson::exception& error) {
        throw MappingPersistenceError::encodingFailed(QString::fromUtf8(error.what()));
    }
    // Whatever the next start would refuse to read is not written: it would
    // cost every letter.
    if (text.size() > static_cast<size_t>(kMaximumDataSize)) {
        //: %1 and %2 are sizes in bytes.
        //% "The letter mappings need %1 bytes, more than the %2 bytes that can be stored."
        throw MappingPersistenceError::encodingFailed(
            qtTrId("diagnostic.mapping.too-large").arg(text.size()).arg(kMaximumDataSize));
    }
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<std::vector<LetterMappingRecord>> decode(const QByteArray& data)
{
    if (data.size() > kMaximumDataSize) {
        return std::nullopt;
    }
    Json document;
    try {
        document = Json::parse(data.cbegin(), data.cend(), [](int depth, Json::parse_event_t, Json&) {
            if (depth > kMaximumJsonDepth) {
                throw JsonTooDeep{};
            }
            return true;
        });
    } catch (const Json::exception&) {
        return std::nullopt;
    } catch (const JsonTooDeep&) {
        return std::nullopt;
    }
    if (!document.is_array()) {
        return std::nullopt;
    }

    std::vector<LetterMappingRecord> records;
    records.reserve(document.size());
    for (const Json& element : document) {
        if (!element.is_object()) {
            return std::nullopt;
        }
        const auto letter = stringMember(element, "letter");
        const auto bundleIdentifier = stringMember(element, "bundleIdentifier");
        const auto displayName = stringMember(element, "displayName");
        const auto lastKnownText = stringMember(element, "lastKnownURL");
        if (!letter || !bundleIdentifier || !displayName || !lastKnownText) {
            return std::nullopt;
        }
        const auto lastKnownURL = FileUrl::parse(*lastKnownText);
        if (!lastKnownURL) {
            return std::nullopt;
        }
        std::optional<FileUrl> catalogResolvedURL;
        const auto resolved = element.find("catalogResolvedURL");
        if (resolved != element.end() && !resolved->is_null()) {
            if (!resolved->is_string()) {
                return std::nullopt;
            }
            // Only a remembered hint: a text that is no URL comes back empty,
            // for normalisation to drop, and the letter stays.
            catalogResolvedURL
                = FileUrl::parse(QString::fromStdString(resolved->get_ref<const std::string&>())).value_or(FileUrl());
        }
        records.push_back(LetterMappingRecord{
            *letter, *bundleIdentifier, *displayName, *lastKnownURL, std::move(catalogResolvedURL)});
    }
    return records;
}

LetterMappingRecord normalizedRecord(const LetterMappingRecord& record)
{
    const auto letter = normalizedMappingLetter(record.letter);
    if (!letter) {
        throw PersistenceFormatError::invalidRecord();
    }
    const QString bundleIdentifier = record.bundleIdentifier.trimmed();
    if (bundleIdentifier.isEmpty()) {
        throw PersistenceFormatError::invalidRecord();
    }
    const std::optional<FileUrl> lastKnownURL = savedApplicationLocation(record.lastKnownURL);
    if (!lastKnownURL) {
        throw PersistenceFormatError::invalidRecord();
    }
    const QString displayName = record.displayName.trimmed();
    if (displayName.isEmpty()) {
        throw PersistenceFormatError::invalidRecord();
    }
    std::optional<FileUrl> catalogResolvedURL;
    if (record.catalogResolvedURL) {
        catalogResolvedURL = savedApplicationLocation(*record.catalogResolvedURL);
    }
    return LetterMappingRecord{QString(*letter), bundleIdentifier, displayName, *lastKnownURL, catalogResolvedURL};
}

std::vector<LetterMappingRecord> normalizedRecords(const std::vector<LetterMappingRecord>& records)
{
    struct Keyed {
        LetterMappingRecord record;
        QString lowerBundleIdentifier;
    };
    std::vector<Keyed> sorted;
    sorted.reserve(records.size());
    for (const LetterMappingRecord& record : records) {
        LetterMappingRecord normal = normalizedRecord(record);
        QString lower = normal.bundleIdentifier.toLower();
        sorted.push_back(Keyed{std::move(normal), std::move(lower)});
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) {
        if (const int order = compareComposedScalars(a.record.letter, b.record.letter)) {
            return order < 0;
        }
        if (const int order = compareComposedScalars(a.lowerBundleIdentifier, b.lowerBundleIdentifier)) {
            return order < 0;
        }
        if (const int order = compareComposedScalars(a.record.bundleIdentifier, b.record.bundleIdentifier)) {
            return order < 0;
        }
        if (const int order = compareComposedScalars(a.record.lastKnownURL.path(), b.record.lastKnownURL.path())) {
            return order < 0;
        }
        return compareComposedScalars(a.record.displayName, b.record.displayName) < 0;
    });

    // Each application keeps its earliest letter, and each letter its first
    // record whose application no earlier letter took: a record naming a taken
    // application gives way to the letter's next one, so nothing valid is lost.
    std::set<QString> lettersKept;
    std::set<QString> applicationsKept;
    std::vector<LetterMappingRecord> kept;
    kept.reserve(sorted.size());
    for (Keyed& entry : sorted) {
        if (lettersKept.count(entry.record.letter) > 0) {
            continue;
        }
        if (!applicationsKept.insert(applicationKey(entry.record.bundleIdentifier)).second) {
            continue;
        }
        lettersKept.insert(entry.record.letter);
        kept.push_back(std::move(entry.record));
    }
    return kept;
}

QString backupKey(const QDateTime& time)
{
    // QDateTime counts whole milliseconds, so this is already the floor, also
    // before 1970.
    return QString::fromLatin1(kBackupKeyPrefix) + QString::number(time.toMSecsSinceEpoch());
}

void save(MappingDataPersisting& persistence, const LetterMappingRecords& records)
{
    std::vector<LetterMappingRecord> ordered;
    ordered.reserve(records.size());
    for (const auto& [letter, record] : records) {
        ordered.push_back(record);
    }
    const QByteArray data = encode(ordered);
    if (const DefaultsWriteResult written = persistence.writeMappingData(data); !written) {
        throw MappingPersistenceError::writeFailed(written.error());
    }
}

LetterMappingRecords load(MappingDataPersisting& persistence, ConfigurationFailureReporting& reporter,
    const std::function<QDateTime()>& clock)
{
    const std::optional<PropertyListValue> stored = persistence.readMappingValue();
    if (!stored) {
        return {};
    }
    std::optional<std::vector<LetterMappingRecord>> decoded;
    if (const QByteArray* data = stored->asData()) {
        decoded = decode(*data);
    }
    if (!decoded) {
        return quarantine(persistence, reporter, *stored, clock());
    }
    std::vector<LetterMappingRecord> normal;
    try {
        normal = normalizedRecords(*decoded);
    } catch (const PersistenceFormatError&) {
        return quarantine(persistence, reporter, *stored, clock());
    }

    const bool changed = normal != *decoded;
    LetterMappingRecords result;
    for (LetterMappingRecord& record : normal) {
        const QChar letter = record.letter.front();
        result.emplace(letter, std::move(record));
    }
    if (changed) {
        try {
            save(persistence, result);
        } catch (const MappingPersistenceError& error) {
            // The stored value stays as it was, so the clean-up is tried again
            // at the next start.
            reporter.report(ConfigurationFailure{
                QStringLiteral("mapping.persistence.normalization-save"),
                //% "Letter Mapping Cleanup Could Not Be Saved"
                qtTrId("diagnostic.mapping.cleanup-not-saved"),
                error.description(),
            });
        }
    }
    return result;
}

LetterMappingRecords quarantine(MappingDataPersisting& persistence, ConfigurationFailureReporting& reporter,
    const PropertyListValue& unreadable, const QDateTime& time)
{
    const QString key = backupKey(time);
    QString stage;
    QString reason;
    try {
        const QByteArray empty = encode({});
        if (const DefaultsWriteResult written = persistence.writeBackup(key, unreadable); !written) {
            throw MappingQuarantineError::backupFailed(written.error());
        }
        if (const DefaultsWriteResult written = persistence.writeMappingData(empty); !written) {
            throw MappingQuarantineError::resetFailed(written.error());
        }
    } catch (const MappingQuarantineError& error) {
        stage = error.kind() == MappingQuarantineError::Kind::backupFailed ? QStringLiteral("backup")
                                                                           : QStringLiteral("reset");
        reason = error.description();
    } catch (const MappingPersistenceError& error) {
        stage = QStringLiteral("operation");
        reason = error.description();
    } catch (const std::exception& error) {
        stage = QStringLiteral("operation");
        reason = QString::fromUtf8(error.what());
    }

    if (stage.isEmpty()) {
        reporter.report(ConfigurationFailure{
            QStringLiteral("mapping.persistence.corrupt"),
            //% "Letter Mappings Were Reset"
            qtTrId("diagnostic.mapping.were-reset"),
            //: %1 is an untranslated backup storage key. Mappings were reset to empty, not restored.
            //% "Vexlin preserved the unreadable data under %1, reset letter mappings to a safe empty state, "
            //% "and continued launching. Recreate the affected mappings."
            qtTrId("diagnostic.mapping.corrupt-recovered.message").arg(key),
        });
    } else {
        reporter.report(ConfigurationFailure{
            QStringLiteral("mapping.persistence.corrupt-recovery.") + stage,
            //% "Letter Mappings Could Not Be Recovered"
            qtTrId("diagnostic.mapping.not-recovered"),
            //: %1 is an untranslated backup storage key; %2 is an underlying error.
            //% "Vexlin could not quarantine unreadable mapping data under %1: %2"
            qtTrId("diagnostic.mapping.corrupt-recovery-failed.message").arg(key, reason),
        });
    }
    return {};
}

} // namespace LetterMappingPersistence

} // namespace vexlin

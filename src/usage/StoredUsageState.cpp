/*
 * Holds usage counts in memory (totals per category, category totals per day, outcome counts per
 * app, and outcomes per app per day) and converts them to and from a JSON document. encode writes
 * the text by hand in a fixed member order. Maps keyed by category or day become flat [key, value,
 * ...] arrays, and apps become an object keyed by bundle identifier. decode parses with
 * nlohmann::json under a size and a depth limit and checks the version before anything else. It
 * then reads each optional member, raising StoredUsageStateDecodingError for any shape it refuses.
 * Counters saturate instead of overflowing, and pruneDays drops day entries that are not in a
 * given window.
 */
#include "usage/StoredUsageState.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace vexlin {

namespace {

using Json = nlohmann::json;

// Stored histories stay far below this (90 days of a few hundred
// applications is about a megabyte); anything larger is not ours.
constexpr qsizetype kMaximumDocumentSize = 8 * 1024 * 1024;
// The stored form nests four containers deep (a count inside "appDaily"), but
// members of other names are ignored at every level and may nest as they
// like. Only a document nested deeper than any writer would go is refused,
// so that no crafted file makes reading it unbounded.
constexpr int kMaximumDocumentDepth = 512;

// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr int64_t kReferenceDateMilliseconds = 978307200000;
// Dates are kept to the millisecond; beyond this many seconds they would
// not fit into QDateTime's range.
constexpr double kLargestReferenceSeconds = 1e14;

// Thrown from the parser callback to stop parsing at excessive depth. It is not a Json::exception,
// so decode catches it separately and reports its own reason.
struct DocumentTooDeep { };

// Appends text as a quoted JSON string. A first scan decides between copying the UTF-16 units byte
// for byte and escaping the UTF-8 form.
void appendJsonString(std::string& out, const QString& text)
{
    out.push_back('"');
    // Most texts are identifiers and names in plain ASCII: copied as they are.
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype length = text.size();
    bool plain = true;
    for (qsizetype index = 0; index < length; ++index) {
        const char16_t unit = units[index];
        // Any control character, any non-ASCII unit, a quote or a backslash sends the whole string
        // to the escaping path.
        if (unit < 0x20 || unit >= 0x80 || unit == u'"' || unit == u'\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        const size_t start = out.size();
        // The opening quote is already written, so the space needed is the length plus one for the
        // closing quote. For "hud", 4 bytes are added.
        out.resize(start + static_cast<size_t>(length) + 1);
        char* target = out.data() + start;
        for (qsizetype index = 0; index < length; ++index) {
            target[index] = static_cast<char>(units[index]);
        }
        target[length] = '"';
        return;
    }
    // UTF-8 bytes of 0x80 and above are copied unchanged, since JSON allows raw UTF-8. Only
    // quotes, backslashes and control bytes are escaped.
    const QByteArray utf8 = text.toUtf8();
    for (const char byte : utf8) {
        const auto c = static_cast<unsigned char>(byte);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xf]);
            } else {
                out.push_back(byte);
            }
        }
    }
    out.push_back('"');
}

void appendInteger(std::string& out, int64_t value)
{
    // An int64 needs at most 20 characters including the sign, so to_chars always fits and
    // result.ptr marks the end.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<size_t>(result.ptr - buffer));
}

void appendNumber(std::string& out, double value)
{
    // std::to_chars for double writes the shortest form that reads back to the same value. That
    // form is well under 32 characters.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<size_t>(result.ptr - buffer));
}

// ["hud",3,"optionDigit",1]
void appendCategoryPairs(std::string& out, const UsageCategoryCounts& counts)
{
    // Pairs come out in the map's iteration order. readCategoryCounts reads them back regardless
    // of order.
    out.push_back('[');
    bool first = true;
    for (const auto& [category, count] : counts) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        appendJsonString(out, rawValue(category));
        out.push_back(',');
        appendInteger(out, count);
    }
    out.push_back(']');
}

void appendOutcomeCounts(std::string& out, int64_t successCount, int64_t failureCount)
{
    out.append("\"successCount\":");
    appendInteger(out, successCount);
    out.append(",\"failureCount\":");
    appendInteger(out, failureCount);
}

[[noreturn]] void corrupt(const char* reason)
{
    // Every refusal during decoding goes through here, with a reason text for the error.
    throw StoredUsageStateDecodingError::corrupt(reason);
}

// A JSON integer, or a number without a fraction that fits a signed count.
std::optional<int64_t> integerValue(const Json& value)
{
    // nlohmann reports non-negative integers as unsigned, and is_number_integer is true for both
    // kinds. Unsigned values are therefore handled separately below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<uint64_t>();
        // An unsigned value of 2^63 or more cannot be a signed count and is refused.
        if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<int64_t>(unsignedValue);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The upper bound is 2^63, exactly representable and just out of range.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0
            || number >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<int64_t>(number);
    }
    return std::nullopt;
}

int64_t countValue(const Json& value)
{
    const auto count = integerValue(value);
    if (!count) {
        // corrupt never returns, so a missing value never reaches the dereference below.
        corrupt("count is not an integer");
    }
    return *count;
}

// An optional count: absent or null reads as 0.
int64_t optionalCount(const Json& object, const char* name)
{
    const auto found = object.find(name);
    // Null is treated like an absent member, so a writer may either omit a count or write null.
    if (found == object.end() || found->is_null()) {
        return 0;
    }
    return countValue(*found);
}

// An optional member: nothing when absent or null.
const Json* optionalMember(const Json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

QString stringValue(const Json& value)
{
    // get_ref throws Json::type_error on a non-string value. Callers check is_string first, and
    // decode turns any stray type error into "unexpected value".
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// Calls read(key, value) for each pair of an alternating [key, value, ...]
// array whose keys are strings.
template <typename Read> void readPairs(const Json& array, Read read)
{
    // An odd length would leave the last key without a value.
    if (!array.is_array() || array.size() % 2 != 0) {
        corrupt("pair list is not an array of even length");
    }
    for (size_t index = 0; index < array.size(); index += 2) {
        if (!array[index].is_string()) {
            corrupt("pair key is not a string");
        }
        // The value is passed on unchecked; each callback decides which type it accepts.
        read(stringValue(array[index]), array[index + 1]);
    }
}

UsageCategoryCounts readCategoryCounts(const Json& array)
{
    UsageCategoryCounts counts;
    readPairs(array, [&counts](const QString& key, const Json& value) {
        // An unknown category name makes the whole document corrupt rather than being skipped.
        const auto category = usageCategory(key);
        if (!category) {
            corrupt("unknown usage category");
        }
        // A key given twice: the later pair wins.
        counts.insert_or_assign(*category, countValue(value));
    });
    return counts;
}

} // namespace

void StoredUsageState::incrementCategory(UsageCategory category, const UsageDayKey& day)
{
    // operator[] creates a zero entry on first use. saturatingAdd holds the count at its limit
    // instead of wrapping.
    int64_t& total = totals[category];
    total = saturatingAdd(total, 1);
    // daily[day] creates the day entry on first use, so a category counted on a new day starts
    // that day.
    int64_t& ofDay = daily[day].totals[category];
    ofDay = saturatingAdd(ofDay, 1);
}

void StoredUsageState::addOutcome(bool failed, const AppMapping& mapping, const UsageDayKey& day)
{
    addOutcome(failed, mapping.bundleIdentifier, mapping.displayName, day);
}

void StoredUsageState::addOutcome(
    bool failed, const QString& bundleIdentifier, const QString& displayName, const UsageDayKey& day)
{
    // Both entries are created by the first outcome. displayName is overwritten on every call, so
    // the stored name follows the latest mapping.
    StoredAppUsage& app = apps[bundleIdentifier];
    StoredAppOutcome& outcome = appDaily[day][bundleIdentifier];
    if (failed) {
        app.failureCount = saturatingAdd(app.failureCount, 1);
        outcome.failureCount = saturatingAdd(outcome.failureCount, 1);
    } else {
        app.successCount = saturatingAdd(app.successCount, 1);
        outcome.successCount = saturatingAdd(outcome.successCount, 1);
    }
    app.displayName = displayName;
}

namespace {

std::vector<UsageDayKey> sortedDays(const std::vector<UsageDayKey>& window)
{
    // The copy is sorted so that each membership test is a binary search. The caller's window may
    // be in any order and may contain duplicates.
    std::vector<UsageDayKey> days = window;
    std::sort(days.begin(), days.end());
    return days;
}

} // namespace

bool StoredUsageState::holdsDaysOutside(const std::vector<UsageDayKey>& window) const
{
    const std::vector<UsageDayKey> days = sortedDays(window);
    const auto outside
        = [&days](const auto& entry) { return !std::binary_search(days.begin(), days.end(), entry.first); };
    // Checks daily first; appDaily is searched only when no daily entry lies outside the window.
    return std::any_of(daily.begin(), daily.end(), outside) || std::any_of(appDaily.begin(), appDaily.end(), outside);
}

void StoredUsageState::pruneDays(const std::vector<UsageDayKey>& window)
{
    const std::vector<UsageDayKey> days = sortedDays(window);
    const auto outside
        = [&days](const auto& entry) { return !std::binary_search(days.begin(), days.end(), entry.first); };
    // Both maps are pruned against the same window, so a day kept in one map is kept in the other
    // too.
    std::erase_if(daily, outside);
    std::erase_if(appDaily, outside);
}

QByteArray StoredUsageState::encode() const
{
    std::string out;
    size_t outcomeCount = 0;
    for (const auto& entry : appDaily) {
        outcomeCount += entry.second.size();
    }
    // The reserve is only an estimate of the final size. append still grows the string if the text
    // is longer.
    out.reserve(64 + 72 * daily.size() + 96 * apps.size() + 80 * outcomeCount);
    // The members are written in a fixed order: version, totals, daily, apps, appDaily and, when
    // set, startedOn.
    out.append("{\"version\":");
    appendInteger(out, version);
    out.append(",\"totals\":");
    appendCategoryPairs(out, totals);

    // Days go out as [day, {"totals": [...]}, ...] pairs, which is the form readPairs expects when
    // decoding.
    out.append(",\"daily\":[");
    bool first = true;
    for (const auto& [day, usage] : daily) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        appendJsonString(out, day.rawValue);
        out.append(",{\"totals\":");
        appendCategoryPairs(out, usage.totals);
        out.push_back('}');
    }

    out.append("],\"apps\":{");
    first = true;
    for (const auto& [bundleIdentifier, app] : apps) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        appendJsonString(out, bundleIdentifier);
        out.append(":{\"displayName\":");
        appendJsonString(out, app.displayName);
        out.push_back(',');
        appendOutcomeCounts(out, app.successCount, app.failureCount);
        out.push_back('}');
    }

    // Each day's outcomes form an object keyed by bundle identifier, holding both counts.
    out.append("},\"appDaily\":[");
    first = true;
    for (const auto& [day, outcomes] : appDaily) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        appendJsonString(out, day.rawValue);
        out.append(",{");
        bool firstOutcome = true;
        for (const auto& [bundleIdentifier, outcome] : outcomes) {
            if (!firstOutcome) {
                out.push_back(',');
            }
            firstOutcome = false;
            appendJsonString(out, bundleIdentifier);
            out.append(":{");
            appendOutcomeCounts(out, outcome.successCount, outcome.failureCount);
            out.push_back('}');
        }
        out.push_back('}');
    }
    out.push_back(']');

    // startedOn is omitted when unset, and decode leaves it unset when the member is absent.
    if (startedOn) {
        out.append(",\"startedOn\":");
        appendNumber(out, referenceSeconds(*startedOn));
    }
    out.push_back('}');
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

StoredUsageState StoredUsageState::decode(const QByteArray& data)
{
    // This is checked before parsing, so an oversized input is refused without being parsed.
    if (data.size() > kMaximumDocumentSize) {
        corrupt("document too large");
    }
    Json document;
    try {
        // The callback sees each parse event with its current depth, and throwing from it aborts
        // the parse. Returning true keeps every value, so nothing is filtered.
        document = Json::parse(data.cbegin(), data.cend(), [](int depth, Json::parse_event_t event, Json&) {
            if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
                && depth >= kMaximumDocumentDepth) {
                throw DocumentTooDeep{};
            }
            return true;
        });
    } catch (const Json::exception&) {
        // Any parse error from nlohmann, including malformed or truncated text, is reported as
        // "not JSON".
        corrupt("not JSON");
    } catch (const DocumentTooDeep&) {
        corrupt("document nested too deeply");
    }
    if (!document.is_object()) {
        corrupt("document is not an object");
    }

    // The version decides first: a newer document is unsupported whatever
    // the form of its other members.
    const auto versionMember = document.find("version");
    if (versionMember == document.end()) {
        corrupt("version missing");
    }
    const auto version = integerValue(*versionMember);
    if (!version) {
        corrupt("version is not an integer");
    }
    // Versions up to kCurrentVersion, including lower ones, are read with the same rules.
    // state.version keeps the value that was read.
    if (*version > kCurrentVersion) {
        throw StoredUsageStateDecodingError::unsupportedVersion(*version);
    }

    StoredUsageState state;
    state.version = *version;
    // Inside this block, type errors from nlohmann calls such as get on a mismatched value are
    // reported as "unexpected value".
    try {
        if (const Json* totals = optionalMember(document, "totals")) {
            state.totals = readCategoryCounts(*totals);
        }
        if (const Json* daily = optionalMember(document, "daily")) {
            readPairs(*daily, [&state](const QString& key, const Json& value) {
                if (!value.is_object()) {
                    corrupt("day is not an object");
                }
                StoredDailyUsage usage;
                if (const Json* dayTotals = optionalMember(value, "totals")) {
                    usage.totals = readCategoryCounts(*dayTotals);
                }
                // A day that appears twice in the array: the later pair replaces the earlier one.
                state.daily.insert_or_assign(UsageDayKey{key}, std::move(usage));
            });
        }
        if (const Json* apps = optionalMember(document, "apps")) {
            if (!apps->is_object()) {
                corrupt("apps is not an object");
            }
            for (const auto& [bundleIdentifier, value] : apps->items()) {
                if (!value.is_object()) {
                    corrupt("app is not an object");
                }
                const auto name = value.find("displayName");
                // Each app must have a string display name. Its counts are optional and default to
                // 0.
                if (name == value.end() || !name->is_string()) {
                    corrupt("app without a display name");
                }
                state.apps.insert_or_assign(QString::fromStdString(bundleIdentifier),
                    StoredAppUsage{stringValue(*name), optionalCount(value, "successCount"),
                        optionalCount(value, "failureCount")});
            }
        }
        if (const Json* appDaily = optionalMember(document, "appDaily")) {
            readPairs(*appDaily, [&state](const QString& key, const Json& value) {
                if (!value.is_object()) {
                    corrupt("day of outcomes is not an object");
                }
                StoredAppOutcomes outcomes;
                for (const auto& [bundleIdentifier, outcome] : value.items()) {
                    if (!outcome.is_object()) {
                        corrupt("outcome is not an object");
                    }
                    outcomes.insert_or_assign(QString::fromStdString(bundleIdentifier),
                        StoredAppOutcome{
                            optionalCount(outcome, "successCount"), optionalCount(outcome, "failureCount")});
                }
                // A day repeated in appDaily replaces the whole earlier set of outcomes; the two
                // are not merged.
                state.appDaily.insert_or_assign(UsageDayKey{key}, std::move(outcomes));
            });
        }
        if (const Json* startedOn = optionalMember(document, "startedOn")) {
            // is_number accepts both integers and floats, and get<double> converts either kind.
            if (!startedOn->is_number()) {
                corrupt("start date is not a number");
            }
            // A number that does not convert to a valid date, such as one beyond
            // kLargestReferenceSeconds, makes the document corrupt.
            const auto date = dateFromReferenceSeconds(startedOn->get<double>());
            if (!date) {
                corrupt("start date out of range");
            }
            state.startedOn = *date;
        }
    } catch (const Json::exception&) {
        corrupt("unexpected value");
    }
    return state;
}

double referenceSeconds(const QDateTime& date)
{
    // Seconds from kReferenceDateMilliseconds, with millisecond precision. A date 1.5 s after the
    // reference gives 1.5, and an earlier date gives a negative value.
    return static_cast<double>(date.toMSecsSinceEpoch() - kReferenceDateMilliseconds) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds)
{
    // The 1e14-second bound keeps the milliseconds (at most 1e17) well within int64, so llround
    // cannot overflow.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestReferenceSeconds) {
        return std::nullopt;
    }
    // Rounds to the nearest millisecond. For example, 1.0004 s becomes 1000 ms.
    const auto milliseconds = static_cast<int64_t>(std::llround(seconds * 1000.0));
    // UTC keeps the result free of the local time zone.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(milliseconds + kReferenceDateMilliseconds, Qt::UTC);
    // QDateTime rejects times outside its own range, and such a date is refused as well.
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

} // namespace vexlin

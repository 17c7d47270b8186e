/*
 * Reads desktop entry files in stages. KeyFile::parse checks the bytes as UTF-8 key-file text and
 * keeps each group's keys and raw, still escaped values in file order. unescape undoes string and
 * list escapes on demand. DesktopEntryReading::read takes the first group, which must be [Desktop
 * Entry], and turns its keys into a DesktopApplication, or into a hidden, other-type or invalid
 * verdict with a reason. The Exec value is split into words by splitExecLine, its field codes are
 * checked by expandExecFields, and the words are stored separated by NUL characters; arguments()
 * expands them again later with real values.
 */
#include "platform/DesktopEntry.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace vexlin::platform {

namespace {

const QString kDesktopEntryGroup = QStringLiteral("Desktop Entry");

QString lineProblem(qsizetype lineNumber, const QString& what)
{
    // The number counts from 1, as the parse loop increments it before each line is examined.
    return QStringLiteral("line %1: %2").arg(lineNumber).arg(what);
}

bool isBlank(QStringView line)
{
    // An empty line is blank too, since all_of holds on an empty range.
    return std::all_of(
        line.begin(), line.end(), [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

// "Key" or "Key[locale]": no blanks, brackets only around a locale at the end.
bool isWellFormedKey(QStringView key)
{
    if (key.isEmpty()) {
        return false;
    }
    // "Name[fr_CA]" passes: its name part is "Name" and its locale part is "fr_CA]". "Name[]"
    // fails because the locale part "]" is shorter than 2. "Name[fr]x" fails because the locale
    // part does not end with "]". "[fr]" fails because the name part is empty.
    const qsizetype open = key.indexOf(QLatin1Char('['));
    const QStringView name = open < 0 ? key : key.left(open);
    const auto plain = [](QChar c) {
        return !c.isSpace() && c != QLatin1Char('[') && c != QLatin1Char(']') && c != QLatin1Char('=');
    };
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), plain)) {
        return false;
    }
    if (open < 0) {
        return true;
    }
    const QStringView locale = key.mid(open + 1);
    // The check on the locale part stops before its final "]", so a second bracket inside, as in
    // "Name[a]b]", is refused.
    return locale.size() >= 2 && locale.endsWith(QLatin1Char(']'))
        && std::all_of(locale.begin(), locale.end() - 1, plain);
}

// Undoes the string escapes; listSeparators also undoes "\;" and splits at
// unescaped ";".
std::optional<QStringList> unescape(const QString& raw, bool listSeparators)
{
    // Fast path: there is no backslash, and for a list no ";". A plain string then gives one item.
    // A list gives one item, or none when the raw value is empty.
    if (!raw.contains(QLatin1Char('\\')) && (!listSeparators || !raw.contains(QLatin1Char(';')))) {
        // Nothing to undo: the value itself, its text shared.
        return listSeparators && raw.isEmpty() ? QStringList() : QStringList{raw};
    }
    QStringList items;
    QString current;
    for (qsizetype index = 0; index < raw.size(); ++index) {
        const QChar c = raw.at(index);
        // Empty items are dropped: "a;;b" gives a and b.
        if (c == QLatin1Char(';') && listSeparators) {
            if (!current.isEmpty()) {
                current.squeeze();
                items.append(current);
            }
            current.clear();
            continue;
        }
        if (c != QLatin1Char('\\')) {
            current.append(c);
            continue;
        }
        // A backslash as the last character has nothing to escape, so the whole value is refused.
        if (++index >= raw.size()) {
            return std::nullopt;
        }
        switch (raw.at(index).unicode()) {
        case 's':
            current.append(QLatin1Char(' '));
            break;
        case 'n':
            current.append(QLatin1Char('\n'));
            break;
        case 't':
            current.append(QLatin1Char('\t'));
            break;
        case 'r':
            current.append(QLatin1Char('\r'));
            break;
        case '\\':
            current.append(QLatin1Char('\\'));
            break;
        // "\;" is an escape only inside lists; in a plain string it is refused.
        case ';':
            if (!listSeparators) {
                return std::nullopt;
            }
            current.append(QLatin1Char(';'));
            break;
        default:
            return std::nullopt;
        }
    }
    // A list drops a trailing empty item, so "a;b;" gives a and b. A plain string always gets
    // exactly one item, even an empty one; unescapedString relies on this when it takes front().
    if (!listSeparators || !current.isEmpty()) {
        current.squeeze();
        items.append(current);
    }
    return items;
}

// A language as a desktop entry's locale parts: "fr-CA" and "fr_CA.UTF-8"
// both give fr, CA; "sr@latin" gives sr with the modifier latin. A script
// subtag ("zh-Hant-TW") is left out.
struct LocaleParts {
    QString language;
    QString country;
    QString modifier;
};

// Trace for "zh-Hant-TW": the dashes become "zh_Hant_TW", giving the subtags zh, Hant and TW. Hant
// has four letters and is skipped, and TW becomes the country. "es-419" gives the country 419.
// When several subtags qualify, the last one is kept.
LocaleParts localeParts(QString text)
{
    LocaleParts parts;
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        parts.modifier = text.mid(at + 1);
        text.truncate(at);
    }
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        text.truncate(dot);
    }
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList subtags = text.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (subtags.isEmpty()) {
        return parts;
    }
    parts.language = subtags.front();
    for (qsizetype index = 1; index < subtags.size(); ++index) {
        const QString& subtag = subtags.at(index);
        // A region is two letters or three digits; a script has four letters.
        if (subtag.size() == 2 || (subtag.size() == 3 && subtag.at(0).isDigit())) {
            parts.country = subtag;
        }
    }
    return parts;
}

// Matched exactly and with case: "True" and "yes" give nothing, and read() then records a problem
// for the key.
std::optional<bool> booleanValue(const QString& raw)
{
    // "1" and "0" are what older entries write.
    if (raw == QLatin1String("true") || raw == QLatin1String("1")) {
        return true;
    }
    if (raw == QLatin1String("false") || raw == QLatin1String("0")) {
        return false;
    }
    return std::nullopt;
}

} // namespace

const QString* KeyFile::Group::value(const QString& key) const
{
    // Parse refuses a key repeated in one group, so the first match is the only one.
    for (const auto& [entryKey, entryValue] : entries) {
        if (entryKey == key) {
            return &entryValue;
        }
    }
    return nullptr;
}

const KeyFile::Group* KeyFile::group(const QString& name) const
{
    for (const Group& candidate : groups_) {
        if (candidate.name == name) {
            return &candidate;
        }
    }
    return nullptr;
}

KeyFile::Parse KeyFile::parse(const QByteArray& bytes)
{
    // With no NUL byte in the input, no decoded value or Exec word can hold U+0000, which
    // setExecWords uses as its separator.
    if (bytes.contains('\0')) {
        return {std::nullopt, QStringLiteral("it holds a NUL byte")};
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return {std::nullopt, QStringLiteral("it is not UTF-8 text")};
    }
    // A leading byte order mark is dropped so that the first line's "[" or "#" is seen.
    if (text.startsWith(QChar(0xfeff))) {
        text.remove(0, 1);
    }

    KeyFile file;
    // Hashed: an entry may hold thousands of translated keys.
    QSet<QString> groupNames;
    QSet<QString> keysOfGroup;
    // Per group: how many translations each key has.
    QHash<QString, int> translations;
    qsizetype lineNumber = 0;
    // A trailing "\r" is chopped off each line, so files with CRLF line ends parse too. A final
    // newline leaves an empty last line, which is skipped as blank.
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        ++lineNumber;
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (isBlank(line)) {
            continue;
        }
        // Trimmed only to recognise comments and headers. Key lines are cut from the untrimmed
        // line, and their key is trimmed on its own.
        const QStringView content = line.trimmed();
        if (content.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (content.startsWith(QLatin1Char('['))) {
            // "[]" is refused by its size. A header followed by other text, as in "[A] x", is
            // refused because it does not end with "]".
            if (!content.endsWith(QLatin1Char(']')) || content.size() < 3) {
                return {std::nullopt, lineProblem(lineNumber, QStringLiteral("a group header without its \"]\""))};
            }
            const QString name = content.mid(1, content.size() - 2).toString();
            if (name.contains(QLatin1Char('[')) || name.contains(QLatin1Char(']'))
                || std::any_of(
                    name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; })) {
                return {std::nullopt, lineProblem(lineNumber, QStringLiteral("a malformed group header"))};
            }
            // A repeated group makes the whole file invalid, not just the second copy.
            if (groupNames.contains(name)) {
                return {
                    std::nullopt, lineProblem(lineNumber, QStringLiteral("the group [%1] a second time").arg(name))};
            }
            groupNames.insert(name);
            file.groups_.push_back(Group{name, {}});
            // The duplicate and translation checks are per group, so the same key may appear in
            // two groups.
            keysOfGroup.clear();
            translations.clear();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            return {
                std::nullopt, lineProblem(lineNumber, QStringLiteral("neither a key, a group header nor a comment"))};
        }
        const QString key = line.left(equals).trimmed().toString();
        // This check comes before the group check, so a malformed key before any group is reported
        // as a malformed key.
        if (!isWellFormedKey(key)) {
            return {std::nullopt, lineProblem(lineNumber, QStringLiteral("a malformed key"))};
        }
        if (file.groups_.empty()) {
            return {std::nullopt, lineProblem(lineNumber, QStringLiteral("a key before the first group"))};
        }
        if (keysOfGroup.contains(key)) {
            return {std::nullopt, lineProblem(lineNumber, QStringLiteral("the key %1 a second time").arg(key))};
        }
        keysOfGroup.insert(key);
        // A well-formed key never starts with "[", so open > 0 exactly when the key has a locale.
        // "Name[fr]" and "Name[de]" count 2 against Name; once a key exceeds
        // kMaximumTranslationsPerKey, the whole file is refused.
        if (const qsizetype open = key.indexOf(QLatin1Char('[')); open > 0) {
            const QString base = key.left(open);
            if (++translations[base] > kMaximumTranslationsPerKey) {
                return {std::nullopt,
                    lineProblem(lineNumber,
                        QStringLiteral("more than %1 translations of %2").arg(kMaximumTranslationsPerKey).arg(base))};
            }
        }
        // Only spaces and tabs after "=" are removed; trailing white space stays. "Name = Foo "
        // gives the key "Name" and the raw value "Foo ".
        QStringView value = line.mid(equals + 1);
        while (!value.isEmpty() && (value.front() == QLatin1Char(' ') || value.front() == QLatin1Char('\t'))) {
            value = value.mid(1);
        }
        file.groups_.back().entries.emplace_back(key, value.toString());
    }
    return {std::move(file), QString()};
}

std::optional<QString> KeyFile::unescapedString(const QString& raw)
{
    // With list separators off, a successful unescape always holds one item, so front() is safe.
    std::optional<QStringList> items = unescape(raw, false);
    if (!items) {
        return std::nullopt;
    }
    return items->front();
}

std::optional<QStringList> KeyFile::unescapedList(const QString& raw)
{
    return unescape(raw, true);
}

std::optional<QStringList> splitExecLine(const QString& exec, QString* problem)
{
    const auto refuse = [problem](const QString& why) -> std::optional<QStringList> {
        if (problem) {
            *problem = why;
        }
        return std::nullopt;
    };
    QStringList words;
    QString current;
    bool inWord = false;
    for (qsizetype index = 0; index < exec.size(); ++index) {
        const QChar c = exec.at(index);
        // Runs of spaces, tabs and newlines separate words without producing empty words. A
        // newline can be here because the Exec value was unescaped first.
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inWord) {
                // Built a character at a time: kept at its size, as an
                // entry's words are held for as long as the entry is.
                current.squeeze();
                words.append(std::exchange(current, QString()));
                inWord = false;
            }
            continue;
        }
        // Set before the quote branch, so `""` on its own yields an empty word, and `a"b c"d`
        // yields the single word "ab cd".
        inWord = true;
        if (c == QLatin1Char('\\')) {
            return refuse(QStringLiteral("a backslash outside quotes"));
        }
        if (c != QLatin1Char('"')) {
            current.append(c);
            continue;
        }
        for (++index;; ++index) {
            if (index >= exec.size()) {
                return refuse(QStringLiteral("a quote left open"));
            }
            const QChar quoted = exec.at(index);
            if (quoted == QLatin1Char('"')) {
                break;
            }
            if (quoted != QLatin1Char('\\')) {
                current.append(quoted);
                continue;
            }
            if (++index >= exec.size()) {
                return refuse(QStringLiteral("a quote left open"));
            }
            const QChar escaped = exec.at(index);
            if (escaped != QLatin1Char('"') && escaped != QLatin1Char('`') && escaped != QLatin1Char('$')
                && escaped != QLatin1Char('\\')) {
                return refuse(QStringLiteral("the escape \\%1 inside quotes").arg(escaped));
            }
            current.append(escaped);
        }
    }
    if (inWord) {
        current.squeeze();
        words.append(std::move(current));
    }
    words.squeeze();
    return words;
}

std::optional<QStringList> expandExecFields(const QStringList& words, const ExecFields& fields, QString* problem)
{
    const auto refuse = [problem](const QString& why) -> std::optional<QStringList> {
        if (problem) {
            *problem = why;
        }
        return std::nullopt;
    };
    static const QString kWordCodes = QStringLiteral("FUi");
    QStringList arguments;
    for (const QString& word : words) {
        // Whole-word codes are handled first. %i becomes the two arguments "--icon" and the icon,
        // or nothing when the icon is empty. The file and URL codes, and %d %D %n %N %v %m, are
        // dropped. %c and %k fall through and are expanded below.
        if (word.size() == 2 && word.at(0) == QLatin1Char('%')) {
            const QChar code = word.at(1);
            if (code == QLatin1Char('i')) {
                if (!fields.icon.isEmpty()) {
                    arguments << QStringLiteral("--icon") << fields.icon;
                }
                continue;
            }
            if (QStringLiteral("fFuUdDnNvm").contains(code)) {
                continue;
            }
        }
        QString expanded;
        bool hadCode = false;
        for (qsizetype index = 0; index < word.size(); ++index) {
            const QChar c = word.at(index);
            if (c != QLatin1Char('%')) {
                expanded.append(c);
                continue;
            }
            if (++index >= word.size()) {
                return refuse(QStringLiteral("a lone \"%\" at the end of a word"));
            }
            const QChar code = word.at(index);
            switch (code.unicode()) {
            // The continue skips the line that sets hadCode, so a word of only "%%" still gives
            // "%" instead of being dropped.
            case '%':
                expanded.append(QLatin1Char('%'));
                continue;
            case 'c':
                expanded.append(fields.name);
                break;
            case 'k':
                expanded.append(fields.location);
                break;
            case 'f':
            case 'u':
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                break;
            default:
                // %F, %U and %i are valid only as whole words; anywhere inside a word they refuse
                // the line.
                if (kWordCodes.contains(code)) {
                    return refuse(QStringLiteral("the field code %%1 inside a word").arg(code));
                }
                return refuse(QStringLiteral("the unknown field code %%1").arg(code));
            }
            hadCode = true;
        }
        // A word made only of codes that expand to nothing disappears: "%c" with an empty name
        // adds no argument, while "--file=%f" stays as "--file=". Refusals here depend only on the
        // codes, never on the field values.
        if (hadCode && expanded.isEmpty()) {
            continue;
        }
        arguments.append(expanded);
    }
    return arguments;
}

namespace {

// The locales a language's name is looked for under, in order.
QStringList candidateLocales(const QString& language)
{
    // "sr_RS@latin" gives sr_RS@latin, sr_RS, sr@latin and sr, from most to least specific;
    // "fr-CA" gives fr_CA and fr. A text with no language gives no candidates.
    const LocaleParts parts = localeParts(language);
    QStringList candidates;
    if (parts.language.isEmpty()) {
        return candidates;
    }
    if (!parts.country.isEmpty() && !parts.modifier.isEmpty()) {
        candidates << parts.language + QLatin1Char('_') + parts.country + QLatin1Char('@') + parts.modifier;
    }
    if (!parts.country.isEmpty()) {
        candidates << parts.language + QLatin1Char('_') + parts.country;
    }
    if (!parts.modifier.isEmpty()) {
        candidates << parts.language + QLatin1Char('@') + parts.modifier;
    }
    candidates << parts.language;
    return candidates;
}

} // namespace

QString DesktopApplication::name(const QStringList& preferredLanguages) const
{
    // The first preferred language with any matching translation wins, even when a later language
    // matches more exactly.
    for (const QString& language : preferredLanguages) {
        for (const QString& candidate : candidateLocales(language)) {
            if (const auto found = std::find_if(localizedNames.begin(), localizedNames.end(),
                    [&candidate](const auto& name) { return name.first == candidate; });
                found != localizedNames.end()) {
                return found->second;
            }
        }
    }
    return unlocalizedName;
}

std::vector<std::pair<QString, QString>> DesktopApplication::names() const
{
    std::vector<std::pair<QString, QString>> all;
    // The unlocalized name comes first with an empty locale, and is left out when it is empty.
    if (!unlocalizedName.isEmpty()) {
        all.emplace_back(QString(), unlocalizedName);
    }
    all.insert(all.end(), localizedNames.begin(), localizedNames.end());
    return all;
}

void DesktopApplication::keepNamesFor(const QStringList& preferredLanguages)
{
    QStringList kept;
    for (const QString& language : preferredLanguages) {
        kept.append(candidateLocales(language));
    }
    // Keeps every translation that some candidate of these languages could match, so name() with
    // the same languages gives the same answer afterwards.
    std::erase_if(localizedNames, [&kept](const auto& name) { return !kept.contains(name.first); });
    localizedNames.shrink_to_fit();
}

const DesktopApplication::Uncommon& DesktopApplication::uncommon() const
{
    static const Uncommon none;
    // A null holder means every uncommon field has its default, read from one static empty
    // instance.
    return uncommon_.get() != nullptr ? *uncommon_.get() : none;
}

template <typename Field> void DesktopApplication::setUncommon(Field Uncommon::*field, Field value)
{
    // Setting a field to the value it already has allocates nothing. Setting the last non-default
    // field back to its default frees the holder, so an entry without uncommon keys holds none.
    if (value == uncommon().*field) {
        return;
    }
    uncommon_.make().*field = std::move(value);
    if (uncommon_.get()->isEmpty()) {
        uncommon_.reset();
    }
}

std::optional<QString> DesktopApplication::tryExec() const
{
    // hasTryExec_ separates "TryExec=" (present but empty) from a file without a TryExec key.
    return hasTryExec_ ? std::optional<QString>(tryExec_) : std::nullopt;
}

void DesktopApplication::setTryExec(std::optional<QString> program)
{
    hasTryExec_ = program.has_value();
    tryExec_ = program ? std::move(*program) : QString();
}

const std::optional<QString>& DesktopApplication::workingDirectory() const
{
    return uncommon().workingDirectory;
}

void DesktopApplication::setWorkingDirectory(std::optional<QString> folder)
{
    setUncommon(&Uncommon::workingDirectory, std::move(folder));
}

const std::optional<QString>& DesktopApplication::startupWMClass() const
{
    return uncommon().startupWMClass;
}

void DesktopApplication::setStartupWMClass(std::optional<QString> windowClass)
{
    setUncommon(&Uncommon::startupWMClass, std::move(windowClass));
}

const QStringList& DesktopApplication::onlyShowIn() const
{
    return uncommon().onlyShowIn;
}

void DesktopApplication::setOnlyShowIn(QStringList desktops)
{
    setUncommon(&Uncommon::onlyShowIn, std::move(desktops));
}

const QStringList& DesktopApplication::notShowIn() const
{
    return uncommon().notShowIn;
}

void DesktopApplication::setNotShowIn(QStringList desktops)
{
    setUncommon(&Uncommon::notShowIn, std::move(desktops));
}

bool operator==(const DesktopApplication& a, const DesktopApplication& b)
{
    // The uncommon fields are compared by value through uncommon(), so a null holder equals one
    // holding defaults.
    return a.unlocalizedName == b.unlocalizedName && a.localizedNames == b.localizedNames && a.icon == b.icon
        && a.execLine == b.execLine && a.hasTryExec_ == b.hasTryExec_ && a.tryExec_ == b.tryExec_
        && a.terminal == b.terminal && a.noDisplay == b.noDisplay && a.uncommon() == b.uncommon();
}

bool DesktopApplication::isShownIn(const QStringList& currentDesktops) const
{
    const QStringList& onlyShowIn = this->onlyShowIn();
    const QStringList& notShowIn = this->notShowIn();
    const auto named = [&](const QStringList& desktops) {
        return std::any_of(currentDesktops.begin(), currentDesktops.end(),
            [&](const QString& desktop) { return !desktop.isEmpty() && desktops.contains(desktop); });
    };
    // A non-empty OnlyShowIn needs one of the current desktops; NotShowIn excludes even then.
    // Empty desktop names never match. OnlyShowIn=GNOME with current desktops ["KDE"] is not
    // shown.
    if (!onlyShowIn.isEmpty() && !named(onlyShowIn)) {
        return false;
    }
    return !named(notShowIn);
}

QStringList DesktopApplication::execWords() const
{
    // "a\0b\0" splits into a, b and "". An empty execLine splits into [""], which becomes an empty
    // list once the last item is removed.
    QStringList words = execLine.split(QChar(0));
    // The text after the last word's end.
    words.removeLast();
    return words;
}

void DesktopApplication::setExecWords(const QStringList& words)
{
    // Each word takes its length plus one separator, so the single reserve below covers every
    // append.
    qsizetype size = 0;
    for (const QString& word : words) {
        size += word.size() + 1;
    }
    execLine.clear();
    execLine.reserve(size);
    for (const QString& word : words) {
        execLine.append(word).append(QChar(0));
    }
}

QString DesktopApplication::program() const
{
    const qsizetype end = execLine.indexOf(QChar(0));
    // The program is the stored first word. read() only allowed "%%" there, which stands for one
    // "%": "100%%" gives "100%".
    return end < 0 ? QString() : execLine.left(end).replace(QStringLiteral("%%"), QStringLiteral("%"));
}

QStringList DesktopApplication::arguments(const ExecFields& fields) const
{
    // Checked when the entry was read: the words expand.
    return expandExecFields(execWords(), fields).value_or(QStringList());
}

DesktopEntryReading DesktopEntryReading::read(const QByteArray& bytes)
{
    const auto invalid = [](QString why) {
        DesktopEntryReading reading;
        reading.kind = Kind::invalid;
        reading.problem = std::move(why);
        return reading;
    };
    KeyFile::Parse parsed = KeyFile::parse(bytes);
    if (!parsed.file) {
        return invalid(parsed.problem);
    }
    const KeyFile& file = *parsed.file;
    // Only the first group is read; any groups after [Desktop Entry] are ignored.
    if (file.groups().empty() || file.groups().front().name != kDesktopEntryGroup) {
        return invalid(QStringLiteral("it does not begin with the [Desktop Entry] group"));
    }
    const KeyFile::Group& group = file.groups().front();

    // A missing key gives nothing and no problem. A broken escape records a problem, replacing any
    // problem recorded before.
    const auto string = [&](const char* key, QString* problemOut) -> std::optional<QString> {
        const QString* raw = group.value(QString::fromLatin1(key));
        if (!raw) {
            return std::nullopt;
        }
        std::optional<QString> value = KeyFile::unescapedString(*raw);
        if (!value) {
            *problemOut = QStringLiteral("a broken escape in %1").arg(QLatin1String(key));
        }
        return value;
    };
    // A missing key is false. A value that is not a boolean records a problem and also reads as
    // false.
    const auto boolean = [&](const char* key, QString* problemOut) -> bool {
        const QString* raw = group.value(QString::fromLatin1(key));
        if (!raw) {
            return false;
        }
        const std::optional<bool> value = booleanValue(*raw);
        if (!value) {
            *problemOut = QStringLiteral("%1 is neither true nor false").arg(QLatin1String(key));
        }
        return value.value_or(false);
    };
    const auto list = [&](const char* key, QString* problemOut) -> QStringList {
        const QString* raw = group.value(QString::fromLatin1(key));
        if (!raw) {
            return {};
        }
        std::optional<QStringList> value = KeyFile::unescapedList(*raw);
        if (!value) {
            *problemOut = QStringLiteral("a broken escape in %1").arg(QLatin1String(key));
        }
        return value.value_or(QStringList());
    };

    QString problem;
    // A deletion: nothing else of it counts, not even a Type, which a file
    // written only to hide another often leaves out.
    if (boolean("Hidden", &problem)) {
        DesktopEntryReading reading;
        reading.kind = Kind::hidden;
        return reading;
    }
    const std::optional<QString> type = string("Type", &problem);
    if (!problem.isEmpty()) {
        return invalid(problem);
    }
    if (!type) {
        return invalid(QStringLiteral("it has no Type"));
    }
    // Compared exactly and with case, so "application" counts as another type.
    if (*type != QLatin1String("Application")) {
        DesktopEntryReading reading;
        reading.kind = Kind::otherType;
        reading.problem = QStringLiteral("its Type is %1").arg(*type);
        return reading;
    }

    DesktopApplication application;
    const QString namePrefix = QStringLiteral("Name");
    // Only "Name" and "Name[...]" are taken, in file order. The locale is the text between "Name["
    // and "]": "Name[de_AT]" gives de_AT.
    for (const auto& [key, raw] : group.entries) {
        QString locale;
        if (key == namePrefix) {
            locale.clear();
        } else if (key.startsWith(QLatin1String("Name[")) && key.endsWith(QLatin1Char(']'))) {
            locale = key.mid(5, key.size() - 6);
        } else {
            continue;
        }
        std::optional<QString> name = KeyFile::unescapedString(raw);
        if (!name) {
            return invalid(QStringLiteral("a broken escape in %1").arg(key));
        }
        const QString trimmed = name->trimmed();
        // The file holds each key once.
        if (trimmed.isEmpty()) {
            continue;
        }
        if (locale.isEmpty()) {
            application.unlocalizedName = trimmed;
        } else {
            application.localizedNames.emplace_back(locale, trimmed);
        }
    }
    if (application.unlocalizedName.isEmpty()) {
        return invalid(QStringLiteral("it has no Name"));
    }

    // A missing Icon becomes an empty string, which %i later expands to nothing.
    application.icon = string("Icon", &problem).value_or(QString()).trimmed();
    // Unlike Path and StartupWMClass just below, an empty TryExec is kept as present.
    application.setTryExec(string("TryExec", &problem));
    std::optional<QString> workingDirectory = string("Path", &problem);
    if (workingDirectory && !workingDirectory->isEmpty()) {
        application.setWorkingDirectory(std::move(workingDirectory));
    }
    std::optional<QString> startupWMClass = string("StartupWMClass", &problem);
    if (startupWMClass && !startupWMClass->isEmpty()) {
        application.setStartupWMClass(std::move(startupWMClass));
    }
    application.terminal = boolean("Terminal", &problem);
    application.noDisplay = boolean("NoDisplay", &problem);
    application.setOnlyShowIn(list("OnlyShowIn", &problem));
    application.setNotShowIn(list("NotShowIn", &problem));
    const std::optional<QString> exec = string("Exec", &problem);
    // This one check covers every escape and boolean problem recorded while the keys above were
    // read; only the last one recorded is reported.
    if (!problem.isEmpty()) {
        return invalid(problem);
    }
    if (!exec) {
        return invalid(QStringLiteral("it has no Exec"));
    }
    QString execProblem;
    std::optional<QStringList> words = splitExecLine(*exec, &execProblem);
    if (!words) {
        return invalid(QStringLiteral("its Exec has %1").arg(execProblem));
    }
    if (words->isEmpty()) {
        return invalid(QStringLiteral("its Exec is empty"));
    }
    // Every field code must expand, and the program must be a name of its own.
    if (!expandExecFields(
            *words, ExecFields{QStringLiteral("icon"), QStringLiteral("name"), QStringLiteral("/")}, &execProblem)) {
        return invalid(QStringLiteral("its Exec has %1").arg(execProblem));
    }
    const QString& program = words->front();
    // A first word such as "VAR=1" is refused.
    if (program.isEmpty() || program.contains(QLatin1Char('='))) {
        return invalid(QStringLiteral("its Exec names no program"));
    }
    // Only "%%" may appear in the program word: "%c" or "a%kb" as the first word is refused, and
    // "100%%" passes.
    for (qsizetype index = 0; index < program.size(); ++index) {
        if (program.at(index) == QLatin1Char('%')) {
            if (index + 1 < program.size() && program.at(index + 1) == QLatin1Char('%')) {
                ++index;
                continue;
            }
            return invalid(QStringLiteral("its Exec names no program, only field codes"));
        }
    }
    // Stored NUL-separated; execWords(), program() and arguments() all read from this form.
    application.setExecWords(*words);

    DesktopEntryReading reading;
    reading.kind = Kind::application;
    reading.application = std::move(application);
    return reading;
}

namespace DesktopEntryFiles {

std::optional<QString> desktopFileId(const QString& applicationsFolder, const QString& filePath)
{
    QString folder = applicationsFolder;
    // Trailing slashes are removed, but a lone "/" is kept.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    if (folder.isEmpty() || !filePath.startsWith(folder + QLatin1Char('/'))) {
        return std::nullopt;
    }
    const QString relative = filePath.mid(folder.size() + 1);
    // A bare ".desktop", a leading slash and "//" inside the relative part are refused. With the
    // folder "/usr/share/applications/", the file "/usr/share/applications/kde4/foo.desktop" gives
    // "kde4-foo.desktop".
    if (!relative.endsWith(QLatin1String(".desktop")) || relative.size() <= 8 || relative.startsWith(QLatin1Char('/'))
        || relative.contains(QLatin1String("//"))) {
        return std::nullopt;
    }
    return QString(relative).replace(QLatin1Char('/'), QLatin1Char('-'));
}

QString identifierOfDesktopFileId(const QString& desktopFileId)
{
    // Eight characters are the length of ".desktop": "foo.desktop" gives "foo"; any other text is
    // returned unchanged.
    return desktopFileId.endsWith(QLatin1String(".desktop")) ? desktopFileId.chopped(8) : desktopFileId;
}

} // namespace DesktopEntryFiles

} // namespace vexlin::platform

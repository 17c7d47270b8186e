#include "foundation/BoundedText.h"

#include <QCryptographicHash>

#include <algorithm>

namespace vexlin {

namespace {

const QChar kEllipsis(0x2026);

// Whether cutting the text before `position` would part a surrogate pair.
bool partsPair(QStringView text, qsizetype position)
{
    return position > 0 && position < text.size() && text[position].isLowSurrogate()
        && text[position - 1].isHighSurrogate();
}

// The beginning and the end of the text around an ellipsis, `maximum`
// characters in all (one fewer where a pair would be parted).
QString elided(QStringView text, qsizetype maximum)
{
    const qsizetype kept = std::max<qsizetype>(maximum - 1, 0);
    qsizetype head = (kept + 1) / 2;
    qsizetype tail = text.size() - (kept - head);
    if (partsPair(text, head)) {
        --head;
    }
    if (partsPair(text, tail)) {
        ++tail;
    }
    QString result;
    result.reserve(maximum);
    result += text.first(head);
    result += kEllipsis;
    result += text.sliced(tail);
    return result;
}

} // namespace

QString boundedText(const QString& text, qsizetype maximum, qsizetype maximumWord)
{
    QString result;
    // Up to where the text was taken into the result.
    qsizetype taken = 0;
    qsizetype wordStart = 0;
    for (qsizetype index = 0; index <= text.size(); ++index) {
        if (index < text.size() && !text[index].isSpace()) {
            continue;
        }
        if (index - wordStart > maximumWord) {
            result += QStringView(text).sliced(taken, wordStart - taken);
            result += elided(QStringView(text).sliced(wordStart, index - wordStart), maximumWord);
            taken = index;
        }
        wordStart = index + 1;
    }
    if (taken == 0) {
        return text.size() > maximum ? elided(text, maximum) : text;
    }
    result += QStringView(text).sliced(taken);
    return result.size() > maximum ? elided(result, maximum) : result;
}

QString boundedKey(const QString& key, qsizetype maximum)
{
    if (key.size() <= maximum) {
        return key;
    }
    const QString digest
        = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    qsizetype head = std::max<qsizetype>(maximum - digest.size() - 1, 0);
    if (partsPair(key, head)) {
        --head;
    }
    return key.left(head) + QLatin1Char('#') + digest;
}

} // namespace vexlin

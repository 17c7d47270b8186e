#pragma once

#include <QChar>
#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>

namespace vexlin {

// A key as the keyboard HUD sees it: a digit key, a letter key, Escape, or
// anything else. The translator only makes digits 1–9 and letters A–Z; the
// HUD also names the keys it draws and the key the user clicks with it.
class HUDKey {
public:
    enum class Kind { number, letter, escape, other };

    static HUDKey number(int digit) { return HUDKey(Kind::number, digit, QChar()); }
    static HUDKey letter(QChar letter) { return HUDKey(Kind::letter, 0, letter); }
    static HUDKey escape() { return HUDKey(Kind::escape, 0, QChar()); }
    static HUDKey other() { return HUDKey(Kind::other, 0, QChar()); }

    Kind kind() const { return kind_; }
    bool isNumber() const { return kind_ == Kind::number; }
    bool isLetter() const { return kind_ == Kind::letter; }
    // Meaningful for number keys only.
    int digit() const { return digit_; }
    // Meaningful for letter keys only.
    QChar letterValue() const { return letter_; }

    // For logs and test output: "number 3", "letter S", "escape", "other".
    QString description() const
    {
        switch (kind_) {
        case Kind::number:
            return QStringLiteral("number ") + QString::number(digit_);
        case Kind::letter:
            return QStringLiteral("letter ") + QString(letter_);
        case Kind::escape:
            return QStringLiteral("escape");
        case Kind::other:
            break;
        }
        return QStringLiteral("other");
    }

    friend bool operator==(const HUDKey&, const HUDKey&) = default;

private:
    HUDKey(Kind kind, int digit, QChar letter)
        : kind_(kind)
        , digit_(digit)
        , letter_(letter)
    {
    }

    Kind kind_;
    int digit_;
    QChar letter_;
};

} // namespace vexlin

template <> struct std::hash<vexlin::HUDKey> {
    size_t operator()(const vexlin::HUDKey& key) const noexcept
    {
        return qHashMulti(0, static_cast<int>(key.kind()), key.digit(), key.letterValue().unicode());
    }
};

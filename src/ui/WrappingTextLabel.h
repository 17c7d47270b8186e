#pragma once

#include <QTextEdit>

#include <optional>

namespace vexlin {

// Read-only plain text (never markup) that wraps at word boundaries and,
// where one word is wider than the line (a long dotted id, a path), inside
// the word: the whole text is always visible. Its height follows its width.
// Selectable labels let the user select and copy the text as it stands.
// Texts from files may be of any length: what it shows is bounded
// (boundedText, BoundedText.h), so that no text can make it taller than a
// screen or hold up its layout.
class WrappingTextLabel final : public QTextEdit {
    Q_OBJECT

public:
    explicit WrappingTextLabel(const QString& text, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    // Shows the text, bounded; it hides QTextEdit's own, which shows any.
    void setPlainText(const QString& text);
    void setSelectable(bool selectable);
    // The colour of the text; without one the text takes the window's text
    // colour, and follows it when the desktop's colours change.
    void setTextColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // Drawn like a label: no field background, the chosen or the window's
    // text colour.
    void applyColors();

    std::optional<QColor> textColor_;
};

} // namespace vexlin

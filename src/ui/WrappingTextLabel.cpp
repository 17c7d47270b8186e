#include "ui/WrappingTextLabel.h"

#include "foundation/BoundedText.h"

#include <QEvent>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace vexlin {

WrappingTextLabel::WrappingTextLabel(const QString& text, QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    setPlainText(text);

    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    applyColors();

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSelectable(false);
}

void WrappingTextLabel::setPlainText(const QString& text)
{
    QTextEdit::setPlainText(boundedText(text));
}

void WrappingTextLabel::setSelectable(bool selectable)
{
    setTextInteractionFlags(
        selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard : Qt::NoTextInteraction);
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    viewport()->setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void WrappingTextLabel::setTextColor(const QColor& color)
{
    textColor_ = color;
    applyColors();
}

void WrappingTextLabel::applyColors()
{
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Text, textColor_.value_or(colours.color(group, QPalette::WindowText)));
    }
    // Unchanged colours are not set again: setting them is itself a change.
    if (colours != palette() || colours.resolveMask() != palette().resolveMask()) {
        setPalette(colours);
    }
}

void WrappingTextLabel::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    // The desktop switched between light and dark: the window's text colour
    // the label follows changed with it.
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

int WrappingTextLabel::heightForWidth(int width) const
{
    // Lay the text out on a copy, so asking does not disturb what is shown.
    const std::unique_ptr<QTextDocument> layout(document()->clone());
    const QMargins margins = contentsMargins();
    layout->setTextWidth(std::max(0, width - margins.left() - margins.right()));
    return static_cast<int>(std::ceil(layout->size().height())) + margins.top() + margins.bottom();
}

QSize WrappingTextLabel::sizeHint() const
{
    const int width = QTextEdit::sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize WrappingTextLabel::minimumSizeHint() const
{
    // Any width will do: the text wraps inside words when it must. The real
    // height comes from heightForWidth.
    return {fontMetrics().averageCharWidth(), fontMetrics().lineSpacing()};
}

} // namespace vexlin

/*
 * Builds the content of the failure panel for one ConfigurationFailure: three WrappingTextLabels
 * stacked in a vertical layout. The widget keeps a fixed width and reports its height through the
 * layout's height-for-width, so a parent window can size itself to fit the wrapped text. A palette
 * change sets the id's muted colour again, because that colour is set explicitly once at
 * construction.
 */
#include "ui/ConfigurationFailureView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QVBoxLayout>

namespace vexlin {

namespace {

WrappingTextLabel* makeLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    // Ids and messages carry paths and bundle identifiers; the label never
    // reads them as markup.
    auto* label = new WrappingTextLabel(text, parent);
    // The object names let the labels be found with findChild and matched by style sheets.
    label->setObjectName(objectName);
    return label;
}

} // namespace

ConfigurationFailureView::ConfigurationFailureView(const ConfigurationFailure& failure, QWidget* parent)
    : QWidget(parent)
    , failure_(failure)
{
    setObjectName(QStringLiteral("configurationFailureView"));

    title_ = makeLabel(failure_.title, QStringLiteral("configurationFailureTitle"), this);
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);

    message_ = makeLabel(failure_.message, QStringLiteral("configurationFailureMessage"), this);
    message_->setSelectable(true);

    id_ = makeLabel(failure_.id, QStringLiteral("configurationFailureId"), this);
    id_->setSelectable(true);
    QFont caption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pointSizeF() is -1 when the font size is given in pixels. In that case the monospaced system
    // font keeps its own size. A 10 pt base gives an 8.5 pt id.
    if (const qreal base = font().pointSizeF(); base > 0) {
        caption.setPointSizeF(base * 0.85);
    }
    id_->setFont(caption);
    // The disabled WindowText colour gives the muted look without leaving the label disabled, so
    // selection still works.
    id_->setTextColor(palette().color(QPalette::Disabled, QPalette::WindowText));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kSpacing);
    layout->addWidget(title_);
    layout->addWidget(message_);
    layout->addWidget(id_);

    // A fixed width together with heightForWidth means the height is always computed for kWidth.
    setFixedWidth(kWidth);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ConfigurationFailureView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The id's muted colour follows the desktop between light and dark.
    if (event->type() == QEvent::PaletteChange) {
        id_->setTextColor(palette().color(QPalette::Disabled, QPalette::WindowText));
    }
}

int ConfigurationFailureView::heightForWidth(int width) const
{
    // The layout sums the margins, the spacing and each label's heightForWidth for this width.
    return layout()->totalHeightForWidth(width);
}

} // namespace vexlin

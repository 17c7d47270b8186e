/*
 * Builds the failure panel's content from a copy of one ConfigurationFailure: three plain-text,
 * word-wrapped labels stacked in a vertical layout at a fixed width. The title is bold, and the
 * message and id can be selected. The id uses a smaller fixed-pitch font in the palette's disabled
 * text colour. Height follows width, so the wrapped text decides how tall the panel gets.
 */
#include "shell/services/ConfigurationFailureView.h"

#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

namespace vexlin {

namespace {

QLabel* makeLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    // Ids and messages carry paths and bundle identifiers; never read them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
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
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    id_ = makeLabel(failure_.id, QStringLiteral("configurationFailureId"), this);
    id_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont caption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // For example, a 12 pt base gives 10.2 pt. A font sized in pixels reports a point size of -1,
    // so in that case the fixed font keeps its system size.
    if (const qreal base = font().pointSizeF(); base > 0) {
        caption.setPointSizeF(base * 0.85);
    }
    id_->setFont(caption);
    QPalette secondary = id_->palette();
    // The disabled colour is copied into the active and inactive states, which dims the id while
    // it stays enabled and selectable.
    const QColor dimmed = secondary.color(QPalette::Disabled, QPalette::WindowText);
    secondary.setColor(QPalette::Active, QPalette::WindowText, dimmed);
    secondary.setColor(QPalette::Inactive, QPalette::WindowText, dimmed);
    id_->setPalette(secondary);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kSpacing);
    layout->addWidget(title_);
    layout->addWidget(message_);
    layout->addWidget(id_);

    setFixedWidth(kWidth);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Turning on height-for-width lets parent layouts ask heightForWidth for the height of the
    // wrapped labels.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ConfigurationFailureView::heightForWidth(int width) const
{
    // The layout computes the height from the labels wrapped at the given width, margins and
    // spacing included.
    return layout()->totalHeightForWidth(width);
}

} // namespace vexlin

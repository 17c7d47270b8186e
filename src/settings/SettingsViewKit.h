#pragma once

// The building blocks of the Settings panes: a page, its title, group cards,
// two-column rows with separators, a switch, and the information and
// attention buttons with their popovers. The kit holds no model; texts come
// in localized.

#include "settings/SettingsLayoutReporting.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QScrollArea;

namespace vexlin {

// The text of a row's information popover.
struct SettingsInfo {
    QString id;
    QString title;
    QString message;

    friend bool operator==(const SettingsInfo&, const SettingsInfo&) = default;
};

// The text of a row's attention popover, with its action's default title.
struct SettingsAttention {
    QString title;
    QString message;
    QString actionTitle;

    friend bool operator==(const SettingsAttention&, const SettingsAttention&) = default;
};

// Where a row of a given width puts its two columns: the label at the
// leading inset, the control flush with the trailing inset.
struct SettingsRowColumns {
    static constexpr double kInset = 14;
    static constexpr double kGap = 32;
    static constexpr double kMinimumLabelWidth = 120;
    static constexpr double kMaximumLabelWidth = 150;
    static constexpr double kMaximumControlWidth = 460;
    // The width at which both columns are at their widest.
    static constexpr double kIdealWidth = 670;

    double labelWidth = 0;
    double controlWidth = 0;
    // The control column's leading edge, from the row's leading edge.
    double controlX = 0;

    static SettingsRowColumns forWidth(double width);

    friend bool operator==(const SettingsRowColumns&, const SettingsRowColumns&) = default;
};

// The separator line inside a group of the given width: 10 points free on
// each side.
struct SettingsSeparatorLine {
    static constexpr double kInset = 10;
    double x = 0;
    double width = 0;

    static SettingsSeparatorLine forWidth(double width);
};

// The height a widget wants at a width.
int settingsHeightForWidth(const QWidget* widget, int width);

// One pane's page: its content below a 24-point top margin, between the
// horizontal paddings and above the bottom padding, never wider than the
// maximum width when there is one, placed by the alignment in the width it
// is given.
class SettingsPageContent final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        int horizontalPadding = 0;
        int bottomPadding = 0;
        std::optional<int> contentMaximumWidth;
        Qt::Alignment alignment = Qt::AlignTop | Qt::AlignLeft;
        SettingsLayoutMeasurement measurement = SettingsLayoutMeasurement::generalPageContent;
        QString accessibilityIdentifier;
    };

    static constexpr int kTopPadding = 24;

    SettingsPageContent(QWidget* content, const Options& options, const SettingsLayoutReportingPtr& reporting,
        QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // The content's frame for a page of this size.
    QRect contentGeometry(const QSize& pageSize) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* content_;
    Options options_;
};

// A pane's vertically scrolling area filling the widget, holding the page.
QScrollArea* installSettingsScrollArea(QWidget* pane, SettingsPageContent* page, const QString& objectName);

// A pane's large bold title.
class SettingsPageTitle final : public QLabel {
    Q_OBJECT

public:
    SettingsPageTitle(const QString& title, SettingsLayoutMeasurement measurement,
        const SettingsLayoutReportingPtr& reporting, QWidget* parent = nullptr);
};

// A section title above a group: the title-3 size, semibold.
class SettingsSectionTitle final : public QLabel {
    Q_OBJECT

public:
    SettingsSectionTitle(const QString& title, QWidget* parent = nullptr);
};

// A card holding rows: a faint rounded fill, no outline.
class SettingsGroup final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kCornerRadius = 12;

    explicit SettingsGroup(const SettingsLayoutReportingPtr& reporting, QWidget* parent = nullptr);

    // Rows and separators, top to bottom, with no spacing between them.
    void addRow(QWidget* row);
    void addSeparator();

    // The card's fill over the given window colour.
    static QColor fillColor(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The line between two rows of a group.
class SettingsRowSeparator final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsRowSeparator(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small popover anchored to the button that opened it: title, message and,
// for attention, one action. It sits beside the button, its trailing edge
// towards it, and closes on a click elsewhere or Escape.
class SettingsPopover final : public QFrame {
    Q_OBJECT

public:
    SettingsPopover(QWidget* anchor, int width, int spacing);

    void setTexts(const QString& title, const QString& message);
    // An action button below the message; runs after the popover closed.
    void setAction(const QString& title, bool enabled, std::function<void()> action);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* actionButton() const { return actionButton_; }

    void present();

signals:
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fitToText();

    QPointer<QWidget> anchor_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* actionButton_ = nullptr;
    std::function<void()> action_;
};

// The "info.circle" button beside a row's title.
class SettingsInfoButton final : public QToolButton {
    Q_OBJECT

public:
    explicit SettingsInfoButton(const SettingsInfo& info, QWidget* parent = nullptr);

    void setInfo(const SettingsInfo& info);
    const SettingsInfo& info() const { return info_; }
    bool isPresented() const { return popover_ && popover_->isVisible(); }
    SettingsPopover* popover() const { return popover_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void toggle();

    SettingsInfo info_;
    QPointer<SettingsPopover> popover_;
};

// The yellow "exclamationmark.circle.fill" button of a row that needs
// attention, with one action in its popover.
class SettingsAttentionButton final : public QToolButton {
    Q_OBJECT

public:
    explicit SettingsAttentionButton(QWidget* parent = nullptr);

    void setAttention(const SettingsAttention& attention, bool isActionEnabled,
        const std::optional<QString>& actionTitle, std::function<void()> action);
    const SettingsAttention& attention() const { return attention_; }
    bool isPresented() const { return popover_ && popover_->isVisible(); }
    SettingsPopover* popover() const { return popover_; }

private:
    void toggle();
    void updatePopover();
    void runAction();

    SettingsAttention attention_;
    bool isActionEnabled_ = true;
    std::optional<QString> actionTitle_;
    std::function<void()> action_;
    QPointer<SettingsPopover> popover_;
};

// One labelled setting: the title (at most two lines) with its information
// or attention button on the left, the control on the right, at least 44
// points high.
class SettingsRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kVerticalPadding = 6;
    static constexpr int kMinimumHeight = 44;

    SettingsRow(const QString& title, const std::optional<SettingsInfo>& info, QWidget* control,
        const SettingsLayoutReportingPtr& reporting, QWidget* parent = nullptr);

    // The label column is measured under this identifier.
    void setLabelMeasurement(SettingsLayoutMeasurement measurement, const SettingsLayoutReportingPtr& reporting);
    void setInfo(const std::optional<SettingsInfo>& info);
    // An attention replaces the information button while it is present.
    void setAttention(const std::optional<SettingsAttention>& attention, bool isActionEnabled,
        const std::optional<QString>& actionTitle, std::function<void()> action);

    const QString& title() const { return title_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QWidget* labelColumn() const { return labelColumn_; }
    QWidget* control() const { return control_; }
    SettingsInfoButton* infoButton() const { return infoButton_; }
    SettingsAttentionButton* attentionButton() const { return attentionButton_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateButtons();
    // Where the control goes inside the control column of a row this wide.
    QRect controlGeometry(const QRect& column) const;
    bool controlGrows() const;
    int controlPreferredWidth() const;
    // The label column's width in a row this wide: its column's, or, beside
    // a control of a fixed width, as much more as the title needs to stay
    // on one line, up to what the control leaves.
    int labelWidth(int rowWidth) const;
    int labelHeight(int width) const;
    int controlHeight(int width) const;

    QString title_;
    std::optional<SettingsInfo> info_;
    bool hasAttention_ = false;
    QWidget* labelColumn_;
    QLabel* titleLabel_;
    SettingsInfoButton* infoButton_;
    SettingsAttentionButton* attentionButton_;
    QWidget* control_;
};

// An on/off switch. Its accessible description is "On" or "Off".
class SettingsSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The label of a pane's secondary text colour.
QColor settingsSecondaryTextColor(const QPalette& palette);

} // namespace vexlin

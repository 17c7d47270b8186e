#pragma once

#include "settings/SettingsLayoutReporting.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

// One segment of a picker: the value it selects and its localized title.
template <typename Value> struct GeneralSettingsOption {
    Value value;
    QString title;

    friend bool operator==(const GeneralSettingsOption&, const GeneralSettingsOption&) = default;
};

// One segment's button, drawn as part of the control it belongs to.
class SegmentButton final : public QAbstractButton {
    Q_OBJECT

public:
    enum class Position { only, first, middle, last };

    explicit SegmentButton(QWidget* parent = nullptr);

    void setPosition(Position position);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Position position_ = Position::only;
};

// A push button drawn as a lone segment, so that it matches the pickers it
// sits beside (the shortcut card's test button).
class SettingsPushButton final : public QPushButton {
    Q_OBJECT

public:
    explicit SettingsPushButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A segmented control whose segments share its whole width in equal parts,
// whatever their titles. It has no width of its own: it takes what its row
// gives it. At most one segment is selected; the user's choice is announced
// by segmentChosen, a selection made in code announces nothing.
class FullWidthSegmentedControl final : public QWidget {
    Q_OBJECT

public:
    explicit FullWidthSegmentedControl(QWidget* parent = nullptr);

    // As many segments as titles, labelled in order.
    void setSegmentTitles(const QStringList& titles);
    int segmentCount() const { return static_cast<int>(buttons_.size()); }
    SegmentButton* segment(int index) const { return buttons_.at(static_cast<size_t>(index)); }
    // -1 selects none.
    void setSelectedSegment(int index);
    int selectedSegment() const;

    // The frame each segment gets in a control of this width.
    static std::vector<std::pair<double, double>> segmentSpans(double width, int count);

    void setLayoutMeasurement(
        std::optional<SettingsLayoutMeasurement> measurement, SettingsLayoutReportingPtr reporting);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void segmentChosen(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void layoutSegments();
    void reportFrame();

    std::vector<SegmentButton*> buttons_;
    QButtonGroup* group_;
    std::optional<SettingsLayoutMeasurement> layoutMeasurement_;
    SettingsLayoutReportingPtr layoutReporting_;
};

// Binds a full-width segmented control to a value its owner keeps: the
// control shows the selection, its accessibility follows it, and a segment
// the user picks is written back through the setter, whatever the current
// value. Call applyState() whenever the owner's value or the options change.
template <typename Value> class FullWidthSegmentedPicker {
public:
    struct Configuration {
        std::vector<GeneralSettingsOption<Value>> options;
        std::function<Value()> selection;
        std::function<void(const Value&)> setSelection;
        QString accessibilityLabel;
        QString accessibilityIdentifier;
        std::optional<SettingsLayoutMeasurement> layoutMeasurement;
        SettingsLayoutReportingPtr layoutReporting;
    };

    FullWidthSegmentedPicker(Configuration configuration, QWidget* parent)
        : state_(std::make_shared<State>(State{std::move(configuration), nullptr, true}))
    {
        state_->control = new FullWidthSegmentedControl(parent);
        QStringList titles;
        for (const auto& option : state_->configuration.options) {
            titles.append(option.title);
        }
        state_->control->setSegmentTitles(titles);
        // The handler holds the state, not the picker: it may outlive it.
        QObject::connect(state_->control, &FullWidthSegmentedControl::segmentChosen, state_->control,
            [state = state_](int index) { State::chosen(*state, index); });
        applyState();
    }

    FullWidthSegmentedControl* control() const { return state_->control; }
    const std::vector<GeneralSettingsOption<Value>>& options() const { return state_->configuration.options; }

    // A disabled picker cannot be changed by the user.
    void setEnabled(bool enabled)
    {
        state_->enabled = enabled;
        applyState();
    }

    void applyState()
    {
        State& state = *state_;
        const Configuration& configuration = state.configuration;
        const Value selection = configuration.selection();
        int selected = -1;
        for (size_t index = 0; index < configuration.options.size(); ++index) {
            if (configuration.options[index].value == selection) {
                selected = static_cast<int>(index);
                break;
            }
        }
        FullWidthSegmentedControl* control = state.control;
        control->setSelectedSegment(selected);
        control->setAccessibleName(configuration.accessibilityLabel);
        control->setObjectName(configuration.accessibilityIdentifier);
        control->setAccessibleDescription(
            selected >= 0 ? configuration.options[static_cast<size_t>(selected)].title : QString());
        control->setEnabled(state.enabled);
        control->setLayoutMeasurement(configuration.layoutMeasurement, configuration.layoutReporting);
        State::reportAccessibility(state);
        control->updateGeometry();
    }

private:
    struct State {
        Configuration configuration;
        FullWidthSegmentedControl* control;
        bool enabled;

        static void reportAccessibility(const State& state)
        {
            const SettingsLayoutReportingPtr& reporting = state.configuration.layoutReporting;
            if (!reporting) {
                return;
            }
            const QString value = state.control->accessibleDescription();
            reporting->reportAccessibility(state.configuration.accessibilityIdentifier, state.control->accessibleName(),
                value.isEmpty() ? std::nullopt : std::optional<QString>(value));
        }

        static void chosen(State& state, int index)
        {
            if (index < 0 || static_cast<size_t>(index) >= state.configuration.options.size()) {
                return;
            }
            // Copied: writing the value may rebuild the options.
            const GeneralSettingsOption<Value> option = state.configuration.options[static_cast<size_t>(index)];
            state.control->setAccessibleDescription(option.title);
            reportAccessibility(state);
            state.configuration.setSelection(option.value);
        }
    };

    std::shared_ptr<State> state_;
};

} // namespace vexlin

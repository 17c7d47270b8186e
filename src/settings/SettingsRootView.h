#pragma once

#include "catalog/ApplicationIconLoading.h"
#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "settings/GeneralSettingsView.h"
#include "settings/SettingsNavigation.h"
#include "settings/UsageSettingsView.h"

#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <vector>

class QListWidget;
class QStackedWidget;

namespace vexlin {

// How the root view divides the window: the sidebar, its dividers, and the
// detail area in the remaining width.
struct SettingsRootLayout {
    double sidebarWidth = 180;
    int dividerCount = 1;
    double spacing = 0;
    double dividerWidth = 1;

    struct Frames {
        QRectF sidebar;
        std::vector<QRectF> dividers;
        QRectF detail;
    };

    Frames frames(const QSizeF& size) const;

    friend bool operator==(const SettingsRootLayout&, const SettingsRootLayout&) = default;
};

// The content of the Settings window: the sidebar listing the panes, a
// one-point divider and the selected pane.
class SettingsRootView final : public QWidget {
    Q_OBJECT

public:
    SettingsRootView(std::shared_ptr<SettingsNavigationModel> navigationModel,
        std::shared_ptr<GeneralSettingsModel> generalModel, std::shared_ptr<UsageSettingsModel> usageModel,
        SettingsLayoutReportingPtr layoutReporting, const SettingsRootLayout& layout,
        std::shared_ptr<ApplicationIconLoading> iconLoader, std::shared_ptr<MainQueue> queue,
        QWidget* parent = nullptr);
    ~SettingsRootView() override;

    QListWidget* sidebar() const { return sidebar_; }
    GeneralSettingsView* generalView() const { return generalView_; }
    UsageSettingsView* usageView() const { return usageView_; }
    QWidget* selectedPane() const;

    QSize sizeHint() const override { return QSize(960, 680); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showSelection();
    // The sidebar's symbols in the current palette's accent colours.
    void applySidebarSymbols();

    std::shared_ptr<SettingsNavigationModel> navigationModel_;
    SettingsRootLayout layout_;
    QListWidget* sidebar_;
    std::vector<QWidget*> dividers_;
    QStackedWidget* detail_;
    GeneralSettingsView* generalView_;
    UsageSettingsView* usageView_;
    ObservationTokenPtr observation_;
};

} // namespace vexlin

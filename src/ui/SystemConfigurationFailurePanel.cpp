#include "ui/SystemConfigurationFailurePanel.h"

#include "foundation/MainThread.h"
#include "ui/ConfigurationFailureView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace vexlin {

SystemConfigurationFailurePanel::SystemConfigurationFailurePanel(const ConfigurationFailure& failure)
    : panel_(std::make_unique<QWidget>(nullptr,
        Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | Qt::WindowCloseButtonHint))
{
    VEXLIN_ASSERT_MAIN_THREAD();
    panel_->setObjectName(QStringLiteral("configurationFailurePanel"));
    panel_->setWindowTitle(failure.title);
    // The panel is hidden on close and deleted with this object only.
    panel_->setAttribute(Qt::WA_DeleteOnClose, false);
    // A tool window would otherwise keep the program running after quit.
    panel_->setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ConfigurationFailureView(failure, panel_.get());
    layout->addWidget(view, 0, Qt::AlignCenter);

    // 360 × 150, taller only when a long message needs it, so no text is cut off.
    const int height = std::max(kMinimumContentHeight, view->heightForWidth(ConfigurationFailureView::kWidth));
    panel_->setFixedSize(kContentWidth, height);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), panel_->size());
        frame.moveCenter(screen->availableGeometry().center());
        panel_->move(frame.topLeft());
    }
}

SystemConfigurationFailurePanel::~SystemConfigurationFailurePanel()
{
    VEXLIN_ASSERT_MAIN_THREAD();
}

void SystemConfigurationFailurePanel::show()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void SystemConfigurationFailurePanel::close()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    panel_->close();
}

std::shared_ptr<ConfigurationFailurePanelPresenting> SystemConfigurationFailurePanelFactory::makePanel(
    const ConfigurationFailure& failure)
{
    return std::make_shared<SystemConfigurationFailurePanel>(failure);
}

} // namespace vexlin

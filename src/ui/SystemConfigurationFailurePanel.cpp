#include "ui/SystemConfigurationFailurePanel.h"

#include "foundation/MainThread.h"
#include "ui/ConfigurationFailureView.h"
#include "ui/WindowCloseKeys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace vexlin {

namespace {

// The panel's window: a message the user dismisses as any message is
// dismissed, with Return, and as Vexlin's other windows close, with Escape
// or Ctrl+W.
class FailurePanelWindow final : public QWidget {
public:
    FailurePanelWindow()
        : QWidget(nullptr,
            Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                | Qt::WindowCloseButtonHint)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Reaches the window when the focused text had no use for the key.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        const bool dismisses
            = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
        if (dismisses || closesWindow(*event)) {
            event->accept();
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

} // namespace

SystemConfigurationFailurePanel::SystemConfigurationFailurePanel(const ConfigurationFailure& failure)
    : panel_(std::make_unique<FailurePanelWindow>())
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

#pragma once

#include "foundation/MainQueue.h"
#include "hud/MappingEditorView.h"
#include "hud/MappingEditorWindowPresenting.h"
#include "platform/WindowFocus.h"
#include "preferences/AppPreferences.h"
#include "ui/WindowPlacement.h"

#include <QWidget>

#include <functional>
#include <memory>

class QScrollArea;

namespace vexlin {

// The editor's window: an ordinary titled window with a close button that
// tells its presenter when the user closes it. Escape and Ctrl+W close it
// as the button does.
class MappingEditorWindow final : public QWidget {
    Q_OBJECT

public:
    MappingEditorWindow();

    // Runs inside every close, before the window hides.
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Builds the editor's window once, shows it centred on the display the
// placement preference chooses, with the keyboard focus, and reports a
// close made by the user after the window has gone. Main thread only.
class SystemMappingEditorWindowPresenter final
    : public MappingEditorWindowPresenting,
      public std::enable_shared_from_this<SystemMappingEditorWindowPresenter> {
    struct Private { };

public:
    static constexpr int kContentWidth = 420;
    static constexpr int kContentHeight = 280;

    static std::shared_ptr<SystemMappingEditorWindowPresenter> create(
        std::shared_ptr<AppPreferencesProviding> preferences,
        std::shared_ptr<WindowPlacementSnapshotProviding> windowPlacementSnapshotProvider,
        std::shared_ptr<MainQueue> queue, std::shared_ptr<platform::WindowFocus> windowFocus);
    SystemMappingEditorWindowPresenter(Private, std::shared_ptr<AppPreferencesProviding> preferences,
        std::shared_ptr<WindowPlacementSnapshotProviding> windowPlacementSnapshotProvider,
        std::shared_ptr<MainQueue> queue, std::shared_ptr<platform::WindowFocus> windowFocus);
    // Clears the close handler and closes the window without telling anyone.
    ~SystemMappingEditorWindowPresenter() override;

    SystemMappingEditorWindowPresenter(const SystemMappingEditorWindowPresenter&) = delete;
    SystemMappingEditorWindowPresenter& operator=(const SystemMappingEditorWindowPresenter&) = delete;

    void present(const std::shared_ptr<MappingEditorModel>& model) override;
    void close() override;
    void setCloseHandler(std::function<void()> handler) override;

    // Null until the first presentation.
    MappingEditorWindow* window() const { return window_.get(); }
    MappingEditorView* view() const { return view_; }

private:
    void build(const std::shared_ptr<MappingEditorModel>& model);
    void centre(const QRectF& frame);
    void windowWillClose();

    std::unique_ptr<MappingEditorWindow> window_;
    MappingEditorView* view_ = nullptr;
    std::function<void()> closeHandler_;
    bool isNotifyingClose_ = false;
    std::shared_ptr<AppPreferencesProviding> preferences_;
    std::shared_ptr<WindowPlacementSnapshotProviding> windowPlacementSnapshotProvider_;
    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<platform::WindowFocus> windowFocus_;
};

} // namespace vexlin

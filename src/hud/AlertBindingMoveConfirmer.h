#pragma once

#include "foundation/MainQueue.h"
#include "hud/BindingMoveConfirming.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>

class QWidget;

namespace vexlin {

// Asks in a message box that is modal for the editor's window only, and
// returns at once: no nested event loop runs while the question is open. The
// answer comes from the main queue. Main thread only.
class AlertBindingMoveConfirmer final : public BindingMoveConfirming,
                                        public std::enable_shared_from_this<AlertBindingMoveConfirmer> {
    struct Private { };

public:
    // parentWindow gives the window the question belongs to (the editor's);
    // without one the question is a window of its own.
    static std::shared_ptr<AlertBindingMoveConfirmer> create(
        std::shared_ptr<MainQueue> queue, std::function<QWidget*()> parentWindow);
    AlertBindingMoveConfirmer(Private, std::shared_ptr<MainQueue> queue, std::function<QWidget*()> parentWindow);
    ~AlertBindingMoveConfirmer() override;

    AlertBindingMoveConfirmer(const AlertBindingMoveConfirmer&) = delete;
    AlertBindingMoveConfirmer& operator=(const AlertBindingMoveConfirmer&) = delete;

    // A question still open is dismissed first (answered with false).
    void confirmMove(const QString& applicationName, QChar from, QChar to, ActivationModifierPreference modifier,
        std::function<void(bool confirmed)> completion) override;
    void dismiss() override;

    // The open question; null when none is open.
    QMessageBox* messageBox() const { return box_.data(); }
    QPushButton* moveButton() const { return moveButton_.data(); }
    QPushButton* cancelButton() const { return cancelButton_.data(); }

private:
    std::shared_ptr<MainQueue> queue_;
    std::function<QWidget*()> parentWindow_;
    QPointer<QMessageBox> box_;
    QPointer<QPushButton> moveButton_;
    QPointer<QPushButton> cancelButton_;
};

} // namespace vexlin

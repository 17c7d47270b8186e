#include "hud/AlertBindingMoveConfirmer.h"

#include "foundation/BoundedText.h"
#include "foundation/MainThread.h"

#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace vexlin {

std::shared_ptr<AlertBindingMoveConfirmer> AlertBindingMoveConfirmer::create(
    std::shared_ptr<MainQueue> queue, std::function<QWidget*()> parentWindow)
{
    return std::make_shared<AlertBindingMoveConfirmer>(Private(), std::move(queue), std::move(parentWindow));
}

AlertBindingMoveConfirmer::AlertBindingMoveConfirmer(
    Private, std::shared_ptr<MainQueue> queue, std::function<QWidget*()> parentWindow)
    : queue_(std::move(queue))
    , parentWindow_(std::move(parentWindow))
{
}

AlertBindingMoveConfirmer::~AlertBindingMoveConfirmer()
{
    // The answer has no one to go to any more.
    if (box_) {
        box_->disconnect();
        delete box_.data();
    }
}

void AlertBindingMoveConfirmer::confirmMove(const QString& applicationName, QChar from, QChar to,
    ActivationModifierPreference modifier, std::function<void(bool confirmed)> completion)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    dismiss();
    const QString fromKeys = activationShortcutText(modifier, QString(from));
    const QString toKeys = activationShortcutText(modifier, QString(to));
    const QString name = boundedText(applicationName, kMaximumShownNameLength, kMaximumShownNameLength);
    QWidget* parent = parentWindow_ ? parentWindow_() : nullptr;
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("alert.move-mapping"));
    // The name comes from a bundle on disk: text, never markup, and bounded.
    box->setTextFormat(Qt::PlainText);
    //: %1 is an application's name; %2 and %3 are key combinations such as Alt+B, not translated.
    //% "Move %1 from %2 to %3?"
    box->setText(qtTrId("alert.move-mapping.message").arg(name, fromKeys, toKeys));
    //: %1 is an application's name; %2 and %3 are key combinations such as Alt+B, not translated.
    //% "%1 is already assigned to %2. Assigning it to %3 will remove the old binding."
    box->setInformativeText(qtTrId("alert.move-mapping.informative").arg(name, fromKeys, toKeys));
    //% "Move"
    QPushButton* move = box->addButton(qtTrId("alert.move-mapping.confirm"), QMessageBox::AcceptRole);
    //% "Cancel"
    QPushButton* cancel = box->addButton(qtTrId("alert.move-mapping.cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(move);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box_ = box;
    moveButton_ = move;
    cancelButton_ = cancel;

    // finished arrives inside reject() and dismiss(): the answer waits for
    // the main queue, so whoever asked is never re-entered. It is given
    // once, however often the box reports its end.
    QObject::connect(box, &QMessageBox::finished, box,
        [weak = weak_from_this(), box, move, queue = queue_, completion = std::move(completion)](int) mutable {
            if (const auto self = weak.lock(); self && self->box_ == box) {
                self->box_.clear();
            }
            if (!completion) {
                return;
            }
            const bool confirmed = box->clickedButton() == move;
            queue->post([answer = std::exchange(completion, nullptr), confirmed] { answer(confirmed); });
        });
    box->open();
}

void AlertBindingMoveConfirmer::dismiss()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (box_) {
        QMessageBox* box = box_.data();
        box_.clear();
        box->reject();
    }
}

} // namespace vexlin

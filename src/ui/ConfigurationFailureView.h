#pragma once

#include "preferences/ConfigurationFailure.h"
#include "ui/WrappingTextLabel.h"

#include <QWidget>

namespace vexlin {

// The content of the failure panel: the title in bold, the message, and the
// id small and monospaced. All three wrap, inside a word when a word is wider
// than the line, so nothing is cut off. Message and id can be selected and
// copied.
class ConfigurationFailureView final : public QWidget {
    Q_OBJECT

public:
    explicit ConfigurationFailureView(const ConfigurationFailure& failure, QWidget* parent = nullptr);

    const ConfigurationFailure& failure() const { return failure_; }

    WrappingTextLabel* titleLabel() const { return title_; }
    WrappingTextLabel* messageLabel() const { return message_; }
    WrappingTextLabel* idLabel() const { return id_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int kWidth = 340;
    static constexpr int kMargin = 14;
    static constexpr int kSpacing = 8;

protected:
    void changeEvent(QEvent* event) override;

private:
    ConfigurationFailure failure_;
    WrappingTextLabel* title_;
    WrappingTextLabel* message_;
    WrappingTextLabel* id_;
};

} // namespace vexlin

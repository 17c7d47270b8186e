#pragma once

#include "shell/services/ConfigurationFailure.h"

#include <QWidget>

class QLabel;

namespace vexlin {

// The content of the failure panel: the title in bold, the message wrapped,
// and the id small and monospaced. Message and id can be selected and copied.
class ConfigurationFailureView final : public QWidget {
    Q_OBJECT

public:
    explicit ConfigurationFailureView(const ConfigurationFailure& failure, QWidget* parent = nullptr);

    const ConfigurationFailure& failure() const { return failure_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* idLabel() const { return id_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int kWidth = 340;
    static constexpr int kMargin = 14;
    static constexpr int kSpacing = 8;

private:
    ConfigurationFailure failure_;
    QLabel* title_;
    QLabel* message_;
    QLabel* id_;
};

} // namespace vexlin

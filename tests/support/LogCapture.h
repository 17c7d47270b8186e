#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace vexlin::testing {

// Collects what the program logs while it lives, instead of printing it.
// One at a time; the previous message handler comes back on destruction.
class LogCapture {
public:
    struct Message {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture();
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<Message>& messages() const { return messages_; }
    // The messages logged at error level (critical) or above.
    std::vector<Message> errors() const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    std::vector<Message> messages_;
    QtMessageHandler previous_;
};

} // namespace vexlin::testing

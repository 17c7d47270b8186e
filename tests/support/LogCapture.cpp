/*
 * Captures Qt log messages for the lifetime of one LogCapture. The constructor installs a static
 * handler and remembers the one before it, and the destructor puts that back. A file-level pointer
 * tells the static handler which capture to fill.
 */
#include "support/LogCapture.h"

namespace vexlin::testing {

namespace {

LogCapture* activeCapture = nullptr;

} // namespace

LogCapture::LogCapture()
    : previous_(qInstallMessageHandler(&LogCapture::handle))
{
    activeCapture = this;
}

LogCapture::~LogCapture()
{
    // Cleared before restoring, so a message logged in between is dropped rather than stored in a
    // dead capture.
    activeCapture = nullptr;
    qInstallMessageHandler(previous_);
}

std::vector<LogCapture::Message> LogCapture::errors() const
{
    std::vector<Message> found;
    for (const Message& message : messages_) {
        // Critical and fatal messages count as errors; warnings do not.
        if (message.type == QtCriticalMsg || message.type == QtFatalMsg) {
            found.push_back(message);
        }
    }
    return found;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Messages are kept here and not passed to the previous handler, so nothing is printed while
    // capturing.
    if (activeCapture != nullptr) {
        activeCapture->messages_.push_back(
            {type, QString::fromUtf8(context.category != nullptr ? context.category : ""), text});
    }
}

} // namespace vexlin::testing

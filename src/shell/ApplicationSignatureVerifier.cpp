/*
 * Wraps the platform's code-signature calls: a bundle passes only when its static code can be
 * created and then checked valid. Each failing step throws an error naming the step, its status
 * and the platform's message for that status.
 */
#include "shell/ApplicationSignatureVerifier.h"

namespace vexlin {

CodeSignatureVerificationError::CodeSignatureVerificationError(
    QString operation, int32_t status, std::optional<QString> message)
    : operation_(std::move(operation))
    , status_(status)
    , message_(std::move(message))
{
    what_ = description().toStdString();
}

QString CodeSignatureVerificationError::description() const
{
    QString text = operation_ + QStringLiteral(" failed");
    // An absent or empty message leaves just "<operation> failed", e.g. "Reading the code
    // signature failed".
    if (message_ && !message_->isEmpty()) {
        text += QStringLiteral(": ") + *message_;
    }
    return text;
}

SystemApplicationSignatureVerifier::SystemApplicationSignatureVerifier(
    std::shared_ptr<platform::CodeSignatures> signatures)
    : signatures_(std::move(signatures))
{
}

void SystemApplicationSignatureVerifier::verify(const FileUrl& url)
{
    std::shared_ptr<const platform::StaticCode> code;
    const int32_t readStatus = signatures_->createStaticCode(url.path(), code);
    // A valid status without a code object still counts as a read failure, so checkValidity is
    // never handed a null code.
    if (readStatus != platform::kCodeSignatureValid || !code) {
        throw CodeSignatureVerificationError(kReadingOperation, readStatus, signatures_->errorMessage(readStatus));
    }
    const int32_t validStatus = signatures_->checkValidity(*code);
    if (validStatus != platform::kCodeSignatureValid) {
        throw CodeSignatureVerificationError(kValidatingOperation, validStatus, signatures_->errorMessage(validStatus));
    }
}

} // namespace vexlin

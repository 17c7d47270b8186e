#include "catalog/KeyboardMappingStoreError.h"

namespace vexlin {

KeyboardMappingStoreError::KeyboardMappingStoreError(Kind kind, QString letter, FileUrl applicationURL)
    : kind_(kind)
    , letter_(std::move(letter))
    , applicationURL_(std::move(applicationURL))
    , what_(kind == Kind::invalidLetter ? "invalid mapping letter: " + letter_.toStdString()
                                        : "invalid application: " + applicationURL_.absoluteString().toStdString())
{
}

KeyboardMappingStoreError KeyboardMappingStoreError::invalidLetter(QString letter)
{
    return KeyboardMappingStoreError(Kind::invalidLetter, std::move(letter), FileUrl());
}

KeyboardMappingStoreError KeyboardMappingStoreError::invalidApplication(FileUrl applicationURL)
{
    return KeyboardMappingStoreError(Kind::invalidApplication, QString(), std::move(applicationURL));
}

QString KeyboardMappingStoreError::description() const
{
    if (kind_ == Kind::invalidLetter) {
        //: %1 is an invalid key label. A–Z is the allowed range of literal keys.
        //% "%1 is not an A–Z mapping key."
        return qtTrId("diagnostic.mapping.invalid-letter").arg(letter_);
    }
    //: %1 is an untranslated file name.
    //% "%1 is not a readable application bundle."
    return qtTrId("diagnostic.mapping.invalid-application").arg(applicationURL_.lastPathComponent());
}

} // namespace vexlin

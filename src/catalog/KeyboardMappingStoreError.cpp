#include "catalog/KeyboardMappingStoreError.h"

#include "platform/ApplicationLocation.h"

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
    if (platform::isDesktopEntryLocation(applicationURL_)) {
        //: %1 is an untranslated file name. Type=Application and TryExec are keys of the file and are not translated.
        //% "%1 is not a desktop entry Vexlin can use: it must describe a program (Type=Application, its TryExec program installed), be the first of its name in the applications folders, and be one no other user may change."
        return qtTrId("diagnostic.mapping.invalid-desktop-entry").arg(applicationURL_.lastPathComponent());
    }
    //: %1 is an untranslated file name.
    //% "%1 is not a readable application bundle."
    return qtTrId("diagnostic.mapping.invalid-application").arg(applicationURL_.lastPathComponent());
}

} // namespace vexlin

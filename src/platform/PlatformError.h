#pragma once

#include <QString>

#include <exception>
#include <string>

namespace vexlin::platform {

// A failure the desktop reported, with a description shown to the user as
// it is.
class PlatformError : public std::exception {
public:
    explicit PlatformError(QString description)
        : description_(std::move(description))
        , what_(description_.toStdString())
    {
    }

    const QString& description() const { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString description_;
    std::string what_;
};

} // namespace vexlin::platform

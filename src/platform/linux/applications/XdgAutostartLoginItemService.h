#pragma once

#include "platform/LoginItemService.h"
#include "platform/MainBundle.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin::platform {

// The login item as an XDG autostart entry: "com.plumfern.Vexlin.desktop" in
// "$XDG_CONFIG_HOME/autostart", whose Exec starts this copy's executable.
//
//   no entry, or an entry that starts another program  → not registered
//   an entry for this copy                               → enabled
//   an entry for this copy that the desktop switched off
//   (Hidden=true or X-GNOME-Autostart-enabled=false)     → requires approval
//   this copy runs outside every application folder      → not found
//
// Registering writes the whole entry atomically (a temporary file renamed over
// the entry); unregistering removes it. Both report what went wrong.
class XdgAutostartLoginItemService final : public LoginItemService {
public:
    // Opens a folder in the desktop's file manager; false when nothing opened it.
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    static inline const QString kEntryFileName = QStringLiteral("com.plumfern.Vexlin.desktop");
    // Far above any real entry; a larger file is not read.
    static constexpr qint64 kMaximumEntrySize = 64 * 1024;

    XdgAutostartLoginItemService(
        QString autostartFolder, MainBundle bundle, std::vector<QString> applicationFolders, FolderOpener openFolder);

    // This process, the user's autostart folder, the application folders of
    // the catalog and the desktop's opener.
    static std::shared_ptr<XdgAutostartLoginItemService> createForCurrentUser();

    // "$XDG_CONFIG_HOME/autostart", or "~/.config/autostart" when that is
    // unset or not absolute.
    static QString defaultAutostartFolder();

    const QString& autostartFolder() const { return autostartFolder_; }
    QString entryPath() const;

    LoginItemStatus status() override;
    void registerItem() override;
    void unregisterItem() override;
    void openLoginItemsSettings() override;

    // The desktop entry for a copy of Vexlin; nothing when its executable's
    // path holds a control character, which no Exec line can carry.
    static std::optional<QByteArray> entryContents(const MainBundle& bundle);

    // One argument of an Exec line as the Desktop Entry rules write it:
    // quoted when it holds a reserved character, with '"', '`', '$' and '\'
    // escaped inside the quotes and '%' doubled; before the string escapes of
    // the value itself.
    static QString execArgument(const QString& argument);
    // The string escapes of a value: '\' as "\\", tab, newline and return
    // as "\t", "\n" and "\r".
    static QString escapedValue(const QString& value);
    static QString unescapedValue(const QString& value);
    // The arguments of an Exec value (already unescaped as a string value);
    // nothing for an unterminated quote.
    static std::optional<QStringList> execArguments(const QString& exec);

    // The keys of the "[Desktop Entry]" group, values unescaped; later
    // repetitions of a key are ignored, as desktops do.
    static std::vector<std::pair<QString, QString>> desktopEntryKeys(const QByteArray& contents);

private:
    bool runsFromApplicationFolder() const;

    QString autostartFolder_;
    MainBundle bundle_;
    std::vector<QString> applicationFolders_;
    FolderOpener openFolder_;
};

} // namespace vexlin::platform

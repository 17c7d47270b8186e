#pragma once

#include "catalog/ApplicationIconLoading.h"
#include "catalog/InstalledApplicationListing.h"
#include "foundation/MainQueue.h"
#include "hud/ApplicationPicking.h"

#include <QDialog>
#include <QImage>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialogButtonBox;
class QLineEdit;
class QListView;
class QSortFilterProxyModel;
class QStandardItemModel;

namespace vexlin {

// The chooser's window: the installed programs by name and icon, and a
// search field above them that keeps the programs whose name (or
// identifier) holds what was typed. Typing goes to the field, the arrow keys
// move through the list, Return or a double-click chooses the selected
// program and Escape cancels. The first program that matches is selected
// whenever the search changes.
class ApplicationListDialog final : public QDialog {
    Q_OBJECT

public:
    // The size of the icons in the list, in points.
    static constexpr int kIconSize = 32;

    ApplicationListDialog();

    void setApplications(const std::vector<InstalledApplication>& applications);
    // The icon of the application at the URL, once prepared.
    void setIcon(const FileUrl& url, const QImage& image);
    void setPrompt(const QString& prompt);

    // The chosen application; nothing until one was chosen.
    const std::optional<FileUrl>& chosen() const { return chosen_; }
    // The applications shown now, by name, in order.
    QStringList shownNames() const;

    QLineEdit& searchField() const { return *search_; }
    QListView& list() const { return *list_; }

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void searchChanged();
    void refreshSelectButton();

    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    QSortFilterProxyModel* filter_ = nullptr;
    std::optional<FileUrl> chosen_;
};

// The production chooser panel: a new list window per selection, filled
// from the installed applications when it opens, their icons arriving as
// the loader prepares them. The kinds of applications it lists follow the
// allowed extensions ("app" for bundles, "desktop" for desktop entries); it
// opens no folder, so the starting folder is not used.
class SystemApplicationListPanel final : public ApplicationOpenPaneling {
public:
    SystemApplicationListPanel(std::shared_ptr<InstalledApplicationListing> listing,
        std::shared_ptr<ApplicationIconLoading> iconLoader, std::shared_ptr<MainQueue> queue);
    ~SystemApplicationListPanel() override;

    SystemApplicationListPanel(const SystemApplicationListPanel&) = delete;
    SystemApplicationListPanel& operator=(const SystemApplicationListPanel&) = delete;

    void setTitle(const QString& title) override;
    void setPrompt(const QString& prompt) override;
    void setDirectoryURL(const FileUrl& directory) override;
    void setAllowedContentTypes(const QStringList& pathExtensions) override;
    void setCanChooseFiles(bool canChoose) override;
    void setCanChooseDirectories(bool canChoose) override;
    void setAllowsMultipleSelection(bool allows) override;
    std::optional<FileUrl> url() const override;
    void begin(std::function<void(int response)> completion) override;
    void cancel() override;

    ApplicationListDialog& dialog() const { return *dialog_; }

private:
    std::shared_ptr<InstalledApplicationListing> listing_;
    std::shared_ptr<ApplicationIconLoading> iconLoader_;
    std::shared_ptr<MainQueue> queue_;
    std::unique_ptr<ApplicationListDialog> dialog_;
    // Moves when the panel goes: icons arriving later are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QStringList allowedExtensions_;
    std::function<void(int)> completion_;
};

} // namespace vexlin

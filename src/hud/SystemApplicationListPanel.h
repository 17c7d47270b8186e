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
class QFileDialog;
class QLabel;
class QLineEdit;
class QListView;
class QStandardItemModel;

namespace vexlin {

class ApplicationSearchModel;
class ApplicationFileDialog;

// How well a program answers what was typed into the chooser's search,
// lower first: its name is exactly the text (0), begins with it (1), holds a
// word that begins with it (2), or holds it anywhere, or its identifier does
// (3); nothing when neither does. Letter case does not count. Every program
// answers an empty text, all alike.
std::optional<int> applicationSearchRank(const QString& name, const QString& identifier, const QString& typed);

// The chooser's window: the installed programs by name and icon, and a
// search field above them that keeps the programs whose name (or
// identifier) holds what was typed, the best answers first
// (applicationSearchRank; programs that answer alike keep the listing's
// order). Typing goes to the field, the arrow keys move through the list,
// Return or a double-click chooses the selected program and Escape cancels.
// The best match is selected whenever the search changes; when there is
// none, a line says so. "Other…", last in the list, opens a file dialog for
// a bundle or a desktop entry anywhere.
class ApplicationListDialog final : public QDialog {
    Q_OBJECT

public:
    // The size of the icons in the list, in points.
    static constexpr int kIconSize = 32;

    ApplicationListDialog();
    ~ApplicationListDialog() override;

    void setApplications(const std::vector<InstalledApplication>& applications);
    // The icon of the application in that row of setApplications()' list.
    void setIcon(int row, const QImage& image);
    // The rows of setApplications()' list that the list shows now, top to
    // bottom: those that answer the search and lie in its visible part.
    std::vector<int> shownRows() const;
    // Called when the rows shown may have changed: the list scrolled, was
    // resized, or the search changed.
    std::function<void()> shownRowsChanged;
    // Makes the window no larger than the screen it opens on (the pointer's)
    // has room for, frame included, and no smaller than its minimum.
    void fitScreen();
    // The side in pixels of an icon drawn in the list on this screen.
    int iconPixelSize() const;
    void setPrompt(const QString& prompt);
    // Where "Other…" opens its file dialog, and the folders its side bar
    // offers.
    void setStartingFolder(const QString& folder);
    void setPlaces(const std::vector<FileUrl>& folders);

    // The chosen application; nothing until one was chosen.
    const std::optional<FileUrl>& chosen() const { return chosen_; }
    // The programs shown now, by name, in order ("Other…" left out).
    QStringList shownNames() const;
    // Whether the line that says the search found nothing shows.
    bool showsNoMatch() const;

    QLineEdit& searchField() const { return *search_; }
    QListView& list() const { return *list_; }
    QLabel& noMatchLine() const { return *noMatch_; }
    // The file dialog of "Other…", while it is open.
    QFileDialog* otherDialog() const;

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void searchChanged();
    void refreshSelectButton();
    void chooseOther();
    void announceShownRows();

    QLineEdit* search_ = nullptr;
    QLabel* noMatch_ = nullptr;
    QListView* list_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    ApplicationSearchModel* filter_ = nullptr;
    ApplicationFileDialog* other_ = nullptr;
    QString startingFolder_;
    std::vector<FileUrl> places_;
    std::optional<FileUrl> chosen_;
};

// The production chooser panel: a new list window per selection, filled
// from the installed applications when it opens (Vexlin itself left out).
// Icons are asked of the loader for the rows the list shows, at the list's
// size, as it scrolls; the ones that scrolled away before their turn, and
// all of them when the panel closes, are called off. When the loader's
// icons change (another icon theme) the rows shown are asked again. The
// kinds of applications it lists follow the allowed extensions ("app" for
// bundles, "desktop" for desktop entries); "Other…" opens its file dialog in
// the starting folder.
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
    void setPlaces(const std::vector<FileUrl>& folders) override;
    void setAllowedContentTypes(const QStringList& pathExtensions) override;
    std::optional<FileUrl> url() const override;
    void begin(std::function<void(int response)> completion) override;
    void cancel() override;

    ApplicationListDialog& dialog() const { return *dialog_; }

private:
    class Icons;

    std::shared_ptr<InstalledApplicationListing> listing_;
    std::shared_ptr<ApplicationIconLoading> iconLoader_;
    std::shared_ptr<MainQueue> queue_;
    std::unique_ptr<ApplicationListDialog> dialog_;
    // The rows' icons, shared with the preparations under way: it goes with
    // the panel or when it closes, and icons arriving later are dropped.
    std::shared_ptr<Icons> icons_;
    QStringList allowedExtensions_;
    std::function<void(int)> completion_;
};

} // namespace vexlin

#pragma once

#include "hud/ApplicationPicking.h"

#include <QFileDialog>
#include <QStringList>

#include <functional>
#include <memory>

class QAbstractItemView;

namespace vexlin {

// Qt's own file dialog (never the desktop's, so it behaves alike everywhere)
// taught that an application bundle, although a folder, is one item: a
// double-click or Return on it chooses it instead of opening it, the
// confirming button chooses it, and only such items can be chosen; other
// folders open as usual. It changes nothing on disk.
class ApplicationBundleFileDialog final : public QFileDialog {
    Q_OBJECT

public:
    ApplicationBundleFileDialog();

    void setChoosableExtensions(const QStringList& extensions);
    void setCanChooseFiles(bool canChoose) { canChooseFiles_ = canChoose; }
    void setCanChooseDirectories(bool canChoose) { canChooseDirectories_ = canChoose; }
    void setPrompt(const QString& prompt);

    // Whether the item at the path can be the answer.
    bool isChoosable(const QString& path) const;
    // The chosen item's path; empty until one was chosen.
    const QString& chosenPath() const { return chosenPath_; }

    // The views listing the folder's items.
    QList<QAbstractItemView*> itemViews() const;

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(const QString& path);
    // The file dialog names the confirming button "Open" whenever a folder
    // is selected; a bundle keeps the prompt.
    void refreshAcceptButton();

    QStringList extensions_;
    bool canChooseFiles_ = true;
    bool canChooseDirectories_ = false;
    QString prompt_;
    QString chosenPath_;
};

// The production open panel: a new dialog per selection.
class SystemApplicationOpenPanel final : public ApplicationOpenPaneling {
public:
    SystemApplicationOpenPanel();
    ~SystemApplicationOpenPanel() override;

    SystemApplicationOpenPanel(const SystemApplicationOpenPanel&) = delete;
    SystemApplicationOpenPanel& operator=(const SystemApplicationOpenPanel&) = delete;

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

    ApplicationBundleFileDialog& dialog() const { return *dialog_; }

private:
    std::unique_ptr<ApplicationBundleFileDialog> dialog_;
    std::function<void(int)> completion_;
};

} // namespace vexlin

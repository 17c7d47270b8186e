/*
 * Teaches Qt's file dialog to treat an application bundle, though a folder, as one choosable item,
 * and wraps that dialog as the open panel. Every path to an answer asks isChoosable: accept() for
 * the selection, the views' event filter for double-clicks and Return, and refreshAcceptButton for
 * the button's text. choose() records the absolute path and closes the dialog. The panel's
 * finished handler then hands okResponse or cancelResponse to the completion stored by begin().
 */
#include "hud/SystemApplicationOpenPanel.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

namespace vexlin {

ApplicationBundleFileDialog::ApplicationBundleFileDialog()
{
    // The filters and child lookups below rely on the widget dialog's own children, found by the
    // object names listView, treeView, fileNameEdit and buttonBox.
    setOption(QFileDialog::DontUseNativeDialog);
    // A chooser renames, deletes and creates nothing.
    setOption(QFileDialog::ReadOnly);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setWindowModality(Qt::NonModal);
    // Key presses arrive at the view itself, double-clicks at its viewport, so both are filtered.
    for (QAbstractItemView* view : itemViews()) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    // Queued: the dialog renames its button in several steps of its own.
    if (auto* view = itemViews().value(0); view != nullptr && view->selectionModel() != nullptr) {
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ApplicationBundleFileDialog::refreshAcceptButton, Qt::QueuedConnection);
    }
    // Typing a path also changes what is selected, so the button is refreshed then too.
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        connect(edit, &QLineEdit::textChanged, this, &ApplicationBundleFileDialog::refreshAcceptButton,
            Qt::QueuedConnection);
    }
}

QList<QAbstractItemView*> ApplicationBundleFileDialog::itemViews() const
{
    QList<QAbstractItemView*> views;
    // A name that is not found is skipped, so the list may be empty and the loops over it then do
    // nothing.
    for (const char* name : {"listView", "treeView"}) {
        if (auto* view = findChild<QAbstractItemView*>(QLatin1String(name))) {
            views.push_back(view);
        }
    }
    return views;
}

void ApplicationBundleFileDialog::setChoosableExtensions(const QStringList& extensions)
{
    extensions_ = extensions;
    QStringList patterns;
    for (const QString& extension : extensions) {
        // For {"app", "desktop"} the filter becomes "*.app *.desktop".
        patterns.push_back(QStringLiteral("*.") + extension);
    }
    // Folders stay listed whatever the filter says, so the user can move
    // through them; other files are hidden.
    setNameFilter(patterns.join(QLatin1Char(' ')));
}

void ApplicationBundleFileDialog::setPrompt(const QString& prompt)
{
    prompt_ = prompt;
    setLabelText(QFileDialog::Accept, prompt);
}

bool ApplicationBundleFileDialog::isChoosable(const QString& path) const
{
    if (path.isEmpty()) {
        return false;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        return false;
    }
    // Case is ignored, so "Tool.APP" matches "app". A match answers canChooseFiles_ even when the
    // item is a folder, which is how a bundle counts as a file.
    for (const QString& extension : extensions_) {
        if (info.suffix().compare(extension, Qt::CaseInsensitive) == 0) {
            return canChooseFiles_;
        }
    }
    return canChooseDirectories_ && info.isDir();
}

void ApplicationBundleFileDialog::accept()
{
    const QStringList files = selectedFiles();
    // Only a single selected item can be the answer.
    if (files.size() == 1 && isChoosable(files.front())) {
        choose(files.front());
        return;
    }
    if (files.size() == 1 && QFileInfo(files.front()).isDir()) {
        // Any other folder opens.
        QFileDialog::accept();
    }
    // Anything else is no answer; the dialog stays open.
}

void ApplicationBundleFileDialog::choose(const QString& path)
{
    // Stored absolute so url() does not depend on the dialog's current folder.
    chosenPath_ = QFileInfo(path).absoluteFilePath();
    // Past the file dialog's own accept(), which would open the bundle.
    QDialog::accept();
}

bool ApplicationBundleFileDialog::eventFilter(QObject* watched, QEvent* event)
{
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
    const bool returnKey = event->type() == QEvent::KeyPress
        && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return
            || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
    // Other events go through the dialog's usual handling.
    if (!doubleClick && !returnKey) {
        return QFileDialog::eventFilter(watched, event);
    }
    for (QAbstractItemView* view : itemViews()) {
        QModelIndex index;
        // The double-click's position is relative to the viewport, which is what indexAt expects.
        if (doubleClick && watched == view->viewport()) {
            index = view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        } else if (returnKey && watched == view) {
            index = view->currentIndex();
        } else {
            continue;
        }
        // An empty index yields an empty path, which isChoosable refuses, so the event passes on.
        const QString path = index.data(QFileSystemModel::FilePathRole).toString();
        if (isChoosable(path)) {
            choose(path);
            // Swallowed, so the dialog does not also step into the bundle.
            return true;
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

void ApplicationBundleFileDialog::refreshAcceptButton()
{
    auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* button = buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr;
    // Without a prompt there is no text to restore.
    if (button == nullptr || prompt_.isEmpty()) {
        return;
    }
    const QStringList files = selectedFiles();
    // Other selections keep whatever text the dialog gave the button.
    if (files.size() == 1 && isChoosable(files.front())) {
        button->setText(prompt_);
    }
}

SystemApplicationOpenPanel::SystemApplicationOpenPanel()
    : dialog_(std::make_unique<ApplicationBundleFileDialog>())
{
    // The dialog is the context object, so the connection ends with it.
    QObject::connect(dialog_.get(), &QDialog::finished, dialog_.get(), [this](int result) {
        if (!completion_) {
            return;
        }
        // Cleared before the call, so a completion that begins again or cancels is not run twice
        // for one selection.
        const auto completion = std::exchange(completion_, nullptr);
        completion(result == QDialog::Accepted ? okResponse : cancelResponse);
    });
}

SystemApplicationOpenPanel::~SystemApplicationOpenPanel() = default;

void SystemApplicationOpenPanel::setTitle(const QString& title)
{
    dialog_->setWindowTitle(title);
}

void SystemApplicationOpenPanel::setPrompt(const QString& prompt)
{
    dialog_->setPrompt(prompt);
}

void SystemApplicationOpenPanel::setDirectoryURL(const FileUrl& directory)
{
    dialog_->setDirectory(directory.path());
}

void SystemApplicationOpenPanel::setAllowedContentTypes(const QStringList& pathExtensions)
{
    dialog_->setChoosableExtensions(pathExtensions);
}

void SystemApplicationOpenPanel::setCanChooseFiles(bool canChoose)
{
    dialog_->setCanChooseFiles(canChoose);
}

void SystemApplicationOpenPanel::setCanChooseDirectories(bool canChoose)
{
    dialog_->setCanChooseDirectories(canChoose);
}

void SystemApplicationOpenPanel::setAllowsMultipleSelection(bool allows)
{
    dialog_->setFileMode(allows ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
}

std::optional<FileUrl> SystemApplicationOpenPanel::url() const
{
    if (dialog_->chosenPath().isEmpty()) {
        return std::nullopt;
    }
    return FileUrl::fromPath(dialog_->chosenPath());
}

void SystemApplicationOpenPanel::begin(std::function<void(int response)> completion)
{
    completion_ = std::move(completion);
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void SystemApplicationOpenPanel::cancel()
{
    // A visible dialog reports through finished. A hidden one emits nothing, so the completion is
    // called here directly.
    if (dialog_->isVisible()) {
        dialog_->reject();
    } else if (completion_) {
        std::exchange(completion_, nullptr)(cancelResponse);
    }
}

} // namespace vexlin

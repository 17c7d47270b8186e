#include "hud/SystemApplicationListPanel.h"

#include "catalog/PreparedApplicationIcon.h"
#include "catalog/WorkspaceApplicationIconLoader.h"
#include "foundation/ApplicationLocation.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace vexlin {

namespace {

// What an item carries besides its name.
constexpr int kLocationRole = Qt::UserRole + 1;
// The text a search looks in: the name and the identifier.
constexpr int kSearchRole = Qt::UserRole + 2;

const QIcon& placeholderIcon()
{
    static const QIcon icon(QPixmap::fromImage(WorkspaceApplicationIconLoader::genericApplicationIcon()));
    return icon;
}

} // namespace

ApplicationListDialog::ApplicationListDialog()
{
    setObjectName(QStringLiteral("application-chooser"));
    setWindowModality(Qt::NonModal);
    setSizeGripEnabled(true);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("application-chooser.search"));
    //% "Type a program's name"
    search_->setPlaceholderText(qtTrId("panel.select-application.search"));
    search_->setAccessibleName(search_->placeholderText());
    search_->setClearButtonEnabled(true);
    search_->installEventFilter(this);

    model_ = new QStandardItemModel(this);
    filter_ = new QSortFilterProxyModel(this);
    filter_->setSourceModel(model_);
    filter_->setFilterRole(kSearchRole);
    filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);

    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("application-chooser.list"));
    list_->setModel(filter_);
    list_->setIconSize(QSize(kIconSize, kIconSize));
    list_->setUniformItemSizes(true);
    list_->setSpacing(2);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setTextElideMode(Qt::ElideRight);
    //% "Installed programs"
    list_->setAccessibleName(qtTrId("panel.select-application.list"));
    connect(list_, &QListView::activated, this, [this](const QModelIndex&) { accept(); });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &ApplicationListDialog::refreshSelectButton);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("application-chooser.select"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &ApplicationListDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(search_, &QLineEdit::textChanged, this, &ApplicationListDialog::searchChanged);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search_);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons_);

    // Sized in points: twice the pixels at twice the scale.
    setMinimumSize(320, 280);
    resize(440, 520);
    refreshSelectButton();
}

void ApplicationListDialog::setPrompt(const QString& prompt)
{
    buttons_->button(QDialogButtonBox::Ok)->setText(prompt);
}

void ApplicationListDialog::setApplications(const std::vector<InstalledApplication>& applications)
{
    model_->clear();
    for (const InstalledApplication& application : applications) {
        auto* item = new QStandardItem(placeholderIcon(), application.displayName);
        item->setData(application.url.absoluteString(), kLocationRole);
        item->setData(application.displayName + QLatin1Char('\n') + application.identifier, kSearchRole);
        item->setToolTip(application.url.path());
        item->setEditable(false);
        model_->appendRow(item);
    }
    searchChanged();
}

void ApplicationListDialog::setIcon(const FileUrl& url, const QImage& image)
{
    const QIcon icon(QPixmap::fromImage(image));
    for (int row = 0; row < model_->rowCount(); ++row) {
        QStandardItem* item = model_->item(row);
        if (item->data(kLocationRole).toString() == url.absoluteString()) {
            item->setIcon(icon);
        }
    }
}

QStringList ApplicationListDialog::shownNames() const
{
    QStringList names;
    for (int row = 0; row < filter_->rowCount(); ++row) {
        names.append(filter_->index(row, 0).data(Qt::DisplayRole).toString());
    }
    return names;
}

void ApplicationListDialog::searchChanged()
{
    filter_->setFilterFixedString(search_->text().trimmed());
    if (filter_->rowCount() > 0) {
        const QModelIndex first = filter_->index(0, 0);
        list_->setCurrentIndex(first);
        list_->scrollTo(first);
    }
    refreshSelectButton();
}

void ApplicationListDialog::refreshSelectButton()
{
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(list_->currentIndex().isValid());
}

void ApplicationListDialog::accept()
{
    const QModelIndex current = list_->currentIndex();
    if (!current.isValid()) {
        return;
    }
    chosen_ = FileUrl::parse(current.data(kLocationRole).toString());
    if (!chosen_) {
        return;
    }
    QDialog::accept();
}

bool ApplicationListDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The keys that move through a list move through it from the search
    // field too; Return there chooses.
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            QKeyEvent forwarded(QEvent::KeyPress, key, static_cast<QKeyEvent*>(event)->modifiers());
            QCoreApplication::sendEvent(list_, &forwarded);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

SystemApplicationListPanel::SystemApplicationListPanel(std::shared_ptr<InstalledApplicationListing> listing,
    std::shared_ptr<ApplicationIconLoading> iconLoader, std::shared_ptr<MainQueue> queue)
    : listing_(std::move(listing))
    , iconLoader_(std::move(iconLoader))
    , queue_(std::move(queue))
    , dialog_(std::make_unique<ApplicationListDialog>())
{
    QObject::connect(dialog_.get(), &QDialog::finished, dialog_.get(), [this](int result) {
        if (!completion_) {
            return;
        }
        const auto completion = std::exchange(completion_, nullptr);
        completion(result == QDialog::Accepted ? okResponse : cancelResponse);
    });
}

SystemApplicationListPanel::~SystemApplicationListPanel()
{
    alive_.reset();
}

void SystemApplicationListPanel::setTitle(const QString& title)
{
    dialog_->setWindowTitle(title);
}

void SystemApplicationListPanel::setPrompt(const QString& prompt)
{
    dialog_->setPrompt(prompt);
}

void SystemApplicationListPanel::setDirectoryURL(const FileUrl&) { }

void SystemApplicationListPanel::setAllowedContentTypes(const QStringList& pathExtensions)
{
    allowedExtensions_ = pathExtensions;
}

void SystemApplicationListPanel::setCanChooseFiles(bool) { }

void SystemApplicationListPanel::setCanChooseDirectories(bool) { }

void SystemApplicationListPanel::setAllowsMultipleSelection(bool) { }

std::optional<FileUrl> SystemApplicationListPanel::url() const
{
    return dialog_->chosen();
}

void SystemApplicationListPanel::begin(std::function<void(int response)> completion)
{
    completion_ = std::move(completion);
    std::vector<InstalledApplication> applications;
    if (listing_) {
        for (InstalledApplication& application : listing_->installedApplications()) {
            const bool allowed
                = std::any_of(allowedExtensions_.begin(), allowedExtensions_.end(), [&](const QString& extension) {
                      return application.url.pathExtension().compare(extension, Qt::CaseInsensitive) == 0;
                  });
            if (allowed || allowedExtensions_.isEmpty()) {
                applications.push_back(std::move(application));
            }
        }
    }
    dialog_->setApplications(applications);
    if (iconLoader_ && queue_) {
        const std::weak_ptr<bool> alive = alive_;
        ApplicationListDialog* dialog = dialog_.get();
        for (const InstalledApplication& application : applications) {
            const FileUrl url = application.url;
            iconLoader_->prepareIcon(
                url, [alive, dialog, url, queue = queue_](std::optional<PreparedApplicationIcon> icon) {
                    if (!icon) {
                        return;
                    }
                    queue->post([alive, dialog, url, icon = std::move(*icon)] {
                        if (alive.lock()) {
                            if (const std::optional<QImage> image = makeApplicationIconImage(icon)) {
                                dialog->setIcon(url, *image);
                            }
                        }
                    });
                });
        }
    }
    dialog_->searchField().setFocus();
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void SystemApplicationListPanel::cancel()
{
    dialog_->reject();
}

} // namespace vexlin

#include "hud/SystemApplicationListPanel.h"

#include "catalog/PreparedApplicationIcon.h"
#include "catalog/WorkspaceApplicationIconLoader.h"
#include "foundation/Log.h"
#include "platform/ApplicationLocation.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <set>

namespace vexlin {

namespace {

// What an item carries besides its name.
constexpr int kLocationRole = Qt::UserRole + 1;
// The identifier, which a search looks in beside the name.
constexpr int kIdentifierRole = Qt::UserRole + 2;
// Set on the "Other…" item alone.
constexpr int kOtherRole = Qt::UserRole + 3;

// The generic icon, drawn once at the list's size: every row shows it until
// its own icon comes.
QIcon placeholderIcon(int pixelSize)
{
    static QIcon icon;
    static int madeAt = 0;
    if (madeAt != pixelSize) {
        QImage image = WorkspaceApplicationIconLoader::genericApplicationIcon().scaled(
            pixelSize, pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(static_cast<double>(pixelSize) / ApplicationListDialog::kIconSize);
        icon = QIcon(QPixmap::fromImage(image));
        madeAt = pixelSize;
    }
    return icon;
}

bool isBundlePath(const QString& path)
{
    return path.endsWith(QLatin1String(".app"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".app/"), Qt::CaseInsensitive);
}

} // namespace

std::optional<int> applicationSearchRank(const QString& name, const QString& identifier, const QString& typed)
{
    if (typed.isEmpty()) {
        return 3;
    }
    if (name.compare(typed, Qt::CaseInsensitive) == 0) {
        return 0;
    }
    if (name.startsWith(typed, Qt::CaseInsensitive)) {
        return 1;
    }
    // A word begins after anything that is not a letter or a digit.
    for (qsizetype at = name.indexOf(typed, 1, Qt::CaseInsensitive); at > 0;
         at = name.indexOf(typed, at + 1, Qt::CaseInsensitive)) {
        if (!name.at(at - 1).isLetterOrNumber()) {
            return 2;
        }
    }
    if (name.contains(typed, Qt::CaseInsensitive) || identifier.contains(typed, Qt::CaseInsensitive)) {
        return 3;
    }
    return std::nullopt;
}

// The programs that answer the search, best first, then "Other…".
class ApplicationSearchModel final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setTyped(const QString& typed)
    {
        typed_ = typed;
        invalidate();
        sort(0);
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override
    {
        const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
        return index.data(kOtherRole).toBool() || rank(index).has_value();
    }

    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        const bool leftOther = left.data(kOtherRole).toBool();
        const bool rightOther = right.data(kOtherRole).toBool();
        if (leftOther != rightOther) {
            return rightOther;
        }
        const int leftRank = rank(left).value_or(4);
        const int rightRank = rank(right).value_or(4);
        if (leftRank != rightRank) {
            return leftRank < rightRank;
        }
        // Alike: the listing's order.
        return left.row() < right.row();
    }

private:
    std::optional<int> rank(const QModelIndex& index) const
    {
        return applicationSearchRank(
            index.data(Qt::DisplayRole).toString(), index.data(kIdentifierRole).toString(), typed_);
    }

    QString typed_;
};

// The file dialog of "Other…": a bundle is a folder, but it is chosen as one
// item, never entered; desktop entries are files.
class ApplicationFileDialog final : public QFileDialog {
public:
    explicit ApplicationFileDialog(QWidget* parent)
        : QFileDialog(parent)
    {
        setObjectName(QStringLiteral("application-chooser.other-dialog"));
        // Qt's own dialog on every desktop: a native one would enter bundles.
        setOption(QFileDialog::DontUseNativeDialog);
        // An entry is taken by its path in its applications folder, as the
        // folders' links leave it.
        setOption(QFileDialog::DontResolveSymlinks);
        setFileMode(QFileDialog::ExistingFile);
        setAcceptMode(QFileDialog::AcceptOpen);
        //: The kinds of files the Other… dialog of the application chooser offers. *.app and *.desktop are
        //: file patterns and are not translated.
        //% "Applications (*.app *.desktop)"
        setNameFilter(qtTrId("panel.select-application.other.filter"));
        // A double click on a bundle enters it before anyone can say no:
        // that is its choice.
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString& directory) {
            if (isVisible() && isBundlePath(directory)) {
                chosen_ = directory;
                QDialog::accept();
            }
        });
    }

    // What was chosen: a bundle's folder or a file's path.
    const QString& chosenPath() const { return chosen_; }

    void accept() override
    {
        const QStringList selected = selectedFiles();
        // The Open button on a bundle chooses it rather than entering it.
        if (selected.size() == 1 && isBundlePath(selected.front())) {
            chosen_ = selected.front();
            QDialog::accept();
            return;
        }
        // Taken before the dialog closes: its end is heard inside accept().
        // A folder is entered instead, and what is noted here goes unread.
        chosen_ = selected.size() == 1 ? selected.front() : QString();
        QFileDialog::accept();
    }

    // Opens the dialog afresh, over the chooser.
    void start()
    {
        chosen_.clear();
        open();
    }

private:
    QString chosen_;
};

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

    noMatch_ = new QLabel(this);
    noMatch_->setObjectName(QStringLiteral("application-chooser.no-match"));
    noMatch_->setWordWrap(true);
    noMatch_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noMatch_->hide();

    model_ = new QStandardItemModel(this);
    filter_ = new ApplicationSearchModel(this);
    filter_->setSourceModel(model_);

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
    // What the list shows moves with its scrolling, its size and the search.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ApplicationListDialog::announceShownRows);
    connect(filter_, &QAbstractItemModel::layoutChanged, this, &ApplicationListDialog::announceShownRows);
    connect(filter_, &QAbstractItemModel::modelReset, this, &ApplicationListDialog::announceShownRows);
    connect(filter_, &QAbstractItemModel::rowsInserted, this, &ApplicationListDialog::announceShownRows);
    connect(filter_, &QAbstractItemModel::rowsRemoved, this, &ApplicationListDialog::announceShownRows);
    list_->viewport()->installEventFilter(this);
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &ApplicationListDialog::refreshSelectButton);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("application-chooser.select"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &ApplicationListDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(search_, &QLineEdit::textChanged, this, &ApplicationListDialog::searchChanged);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search_);
    layout->addWidget(noMatch_);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons_);

    // Sized in points: twice the pixels at twice the scale.
    setMinimumSize(320, 280);
    resize(440, 520);
    setApplications({});
}

ApplicationListDialog::~ApplicationListDialog() = default;

void ApplicationListDialog::setPrompt(const QString& prompt)
{
    buttons_->button(QDialogButtonBox::Ok)->setText(prompt);
}

void ApplicationListDialog::setStartingFolder(const QString& folder)
{
    startingFolder_ = folder;
}

void ApplicationListDialog::setPlaces(const std::vector<FileUrl>& folders)
{
    places_ = folders;
}

void ApplicationListDialog::fitScreen()
{
    // The window manager puts a new window where the pointer is.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = this->screen();
    }
    if (screen == nullptr) {
        return;
    }
    // A small screen at a large scale (1024 × 768 at twice the scale is 512
    // × 384 points) would leave the buttons below its edge; the frame's title
    // bar needs room too.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const QSize room = screen->availableGeometry().size()
        - QSize(2 * frame, 2 * frame + style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    resize(size().boundedTo(room).expandedTo(minimumSize()));
}

int ApplicationListDialog::iconPixelSize() const
{
    return std::max(kIconSize, static_cast<int>(std::lround(kIconSize * devicePixelRatioF())));
}

void ApplicationListDialog::setApplications(const std::vector<InstalledApplication>& applications)
{
    model_->clear();
    const QIcon placeholder = placeholderIcon(iconPixelSize());
    for (const InstalledApplication& application : applications) {
        auto* item = new QStandardItem(placeholder, application.displayName);
        item->setData(application.url.absoluteString(), kLocationRole);
        item->setData(application.identifier, kIdentifierRole);
        item->setToolTip(application.url.path());
        item->setEditable(false);
        model_->appendRow(item);
    }
    //: The last row of the application chooser: opens a file dialog for an application that the list does not
    //: hold (a bundle elsewhere, or a desktop entry that is not shown in menus).
    //% "Other…"
    auto* other = new QStandardItem(qtTrId("panel.select-application.other"));
    // A blank icon: the list measures one row for all (uniform sizes), and
    // this one, last, must be as tall as a row with an icon; its name lines
    // up with the others.
    QPixmap blank(kIconSize, kIconSize);
    blank.fill(Qt::transparent);
    other->setIcon(QIcon(blank));
    other->setData(true, kOtherRole);
    other->setEditable(false);
    model_->appendRow(other);
    searchChanged();
}

void ApplicationListDialog::setIcon(int row, const QImage& image)
{
    QStandardItem* item = model_->item(row);
    if (item != nullptr && !item->data(kOtherRole).toBool()) {
        item->setIcon(QIcon(QPixmap::fromImage(image)));
    }
}

std::vector<int> ApplicationListDialog::shownRows() const
{
    std::vector<int> rows;
    const QRect area = list_->viewport()->rect();
    const int count = filter_->rowCount();
    if (area.isEmpty() || count == 0) {
        return rows;
    }
    // The rows lie top to bottom: the first one reaching into view is found
    // by halving, and the rest follow it until one lies below.
    int first = 0;
    int beyond = count;
    while (first < beyond) {
        const int middle = first + (beyond - first) / 2;
        if (list_->visualRect(filter_->index(middle, 0)).bottom() < area.top()) {
            first = middle + 1;
        } else {
            beyond = middle;
        }
    }
    for (int row = first; row < count; ++row) {
        const QModelIndex index = filter_->index(row, 0);
        const QRect rect = list_->visualRect(index);
        if (rect.top() > area.bottom()) {
            break;
        }
        if (rect.intersects(area) && !index.data(kOtherRole).toBool()) {
            rows.push_back(filter_->mapToSource(index).row());
        }
    }
    return rows;
}

void ApplicationListDialog::announceShownRows()
{
    if (shownRowsChanged) {
        shownRowsChanged();
    }
}

QStringList ApplicationListDialog::shownNames() const
{
    QStringList names;
    for (int row = 0; row < filter_->rowCount(); ++row) {
        const QModelIndex index = filter_->index(row, 0);
        if (!index.data(kOtherRole).toBool()) {
            names.append(index.data(Qt::DisplayRole).toString());
        }
    }
    return names;
}

bool ApplicationListDialog::showsNoMatch() const
{
    return !noMatch_->isHidden();
}

QFileDialog* ApplicationListDialog::otherDialog() const
{
    return other_ != nullptr && other_->isVisible() ? other_ : nullptr;
}

void ApplicationListDialog::searchChanged()
{
    const QString typed = search_->text().trimmed();
    filter_->setTyped(typed);
    const QModelIndex first = filter_->index(0, 0);
    // The best match is chosen by Return; "Other…" only when picked.
    if (first.isValid() && !first.data(kOtherRole).toBool()) {
        list_->setCurrentIndex(first);
        list_->scrollTo(first);
        noMatch_->hide();
    } else {
        list_->setCurrentIndex(QModelIndex());
        //: Shown when the chooser's search finds no program. %1 is what was typed. ~/.local/share/applications is a
        //: folder and NoDisplay a key of desktop entries, neither is translated; “Other…” is the last row of the list.
        //% "No installed program matches “%1”. A program without a desktop entry (as older X tools are) gets one in ~/.local/share/applications; “Other…” picks a bundle from any folder, or an entry the list leaves out (NoDisplay) from an applications folder."
        noMatch_->setText(qtTrId("panel.select-application.no-match").arg(typed));
        noMatch_->setVisible(!typed.isEmpty());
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
    if (current.data(kOtherRole).toBool()) {
        chooseOther();
        return;
    }
    chosen_ = FileUrl::parse(current.data(kLocationRole).toString());
    if (!chosen_) {
        return;
    }
    QDialog::accept();
}

void ApplicationListDialog::chooseOther()
{
    if (other_ == nullptr) {
        other_ = new ApplicationFileDialog(this);
        //% "Other Application"
        other_->setWindowTitle(qtTrId("panel.select-application.other.title"));
        connect(other_, &QDialog::finished, this, [this](int result) {
            const QString path = other_->chosenPath();
            if (result != QDialog::Accepted || path.isEmpty()) {
                search_->setFocus();
                return;
            }
            // Checked by the chooser as any other choice.
            chosen_ = FileUrl::fromPath(path, isBundlePath(path));
            QDialog::accept();
        });
    }
    if (!places_.empty()) {
        QList<QUrl> urls;
        for (const FileUrl& place : places_) {
            urls.append(QUrl::fromLocalFile(place.path()));
        }
        other_->setSidebarUrls(urls);
    }
    if (!startingFolder_.isEmpty()) {
        other_->setDirectory(startingFolder_);
    }
    other_->start();
}

bool ApplicationListDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        announceShownRows();
    }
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

// The icons of the rows: which are asked for, which are shown, and the
// switch that calls each preparation off. Main thread; the preparations
// hold it weakly.
class SystemApplicationListPanel::Icons final : public std::enable_shared_from_this<Icons> {
public:
    Icons(ApplicationListDialog& dialog, std::shared_ptr<ApplicationIconLoading> loader,
        std::shared_ptr<MainQueue> queue, std::vector<FileUrl> locations)
        : dialog_(dialog)
        , loader_(std::move(loader))
        , queue_(std::move(queue))
        , rows_(locations.size())
    {
        for (size_t row = 0; row < locations.size(); ++row) {
            rows_[row].location = std::move(locations[row]);
        }
    }

    ~Icons() { stop(); }

    Icons(const Icons&) = delete;
    Icons& operator=(const Icons&) = delete;

    void start()
    {
        const std::weak_ptr<Icons> weak = weak_from_this();
        dialog_.shownRowsChanged = [weak] {
            if (const auto self = weak.lock()) {
                self->schedule();
            }
        };
        // Another icon theme: every row is asked again once it shows, and
        // keeps the icon it has meanwhile.
        iconChanges_ = loader_->observeIconChanges([weak] {
            if (const auto self = weak.lock()) {
                for (size_t row = 0; row < self->rows_.size(); ++row) {
                    self->callOff(row);
                    self->rows_[row].current = false;
                }
                self->schedule();
            }
        });
        schedule();
    }

    // Calls off every preparation still waiting; nothing is asked any more.
    void stop()
    {
        stopped_ = true;
        endObservation(iconChanges_);
        dialog_.shownRowsChanged = nullptr;
        while (!askedRows_.empty()) {
            callOff(*askedRows_.begin());
        }
    }

private:
    struct Row {
        FileUrl location;
        // Set while its icon is asked for: the preparation's switch.
        std::shared_ptr<std::atomic<bool>> asked;
        // Its icon, as the icons are now, was shown (or could not be made).
        bool current = false;
    };

    // The rows shown are looked at once the current events are over: a
    // scroll announces itself many times.
    void schedule()
    {
        if (scheduled_ || stopped_) {
            return;
        }
        scheduled_ = true;
        queue_->post([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->scheduled_ = false;
                self->askForShownRows();
            }
        });
    }

    void askForShownRows()
    {
        if (stopped_) {
            return;
        }
        const std::vector<int> shown = dialog_.shownRows();
        std::vector<bool> isShown(rows_.size(), false);
        for (const int row : shown) {
            isShown[static_cast<size_t>(row)] = true;
        }
        // Scrolled away before its turn: no longer wanted.
        for (auto asked = askedRows_.begin(); asked != askedRows_.end();) {
            const size_t row = *asked++;
            if (!isShown[row]) {
                callOff(row);
            }
        }
        const int pixelSize = dialog_.iconPixelSize();
        for (const int shownRow : shown) {
            const auto row = static_cast<size_t>(shownRow);
            if (!rows_[row].current && !rows_[row].asked) {
                ask(row, pixelSize);
            }
        }
    }

    void ask(size_t row, int pixelSize)
    {
        auto asked = std::make_shared<std::atomic<bool>>(false);
        rows_[row].asked = asked;
        askedRows_.insert(row);
        loader_->prepareSizedIcon(rows_[row].location, ApplicationIconRequest{pixelSize, asked},
            [weak = weak_from_this(), queue = queue_, row, asked](std::optional<PreparedApplicationIcon> icon) {
                // Called off: not even a turn of the main queue is spent on it.
                if (asked->load()) {
                    return;
                }
                queue->post([weak, row, asked, icon = std::move(icon)] {
                    if (const auto self = weak.lock()) {
                        self->arrived(row, asked, icon);
                    }
                });
            });
    }

    void arrived(
        size_t row, const std::shared_ptr<std::atomic<bool>>& asked, const std::optional<PreparedApplicationIcon>& icon)
    {
        if (rows_[row].asked != asked || asked->load()) {
            return;
        }
        rows_[row].asked.reset();
        askedRows_.erase(row);
        rows_[row].current = true;
        std::optional<QImage> image = icon ? makeApplicationIconImage(*icon) : std::nullopt;
        if (image) {
            // Drawn at the list's size, whatever the screen's scale.
            image->setDevicePixelRatio(static_cast<double>(image->width()) / ApplicationListDialog::kIconSize);
            dialog_.setIcon(static_cast<int>(row), *image);
        }
    }

    void callOff(size_t row)
    {
        if (const std::shared_ptr<std::atomic<bool>> asked = std::exchange(rows_[row].asked, nullptr)) {
            asked->store(true);
        }
        askedRows_.erase(row);
    }

    ApplicationListDialog& dialog_;
    std::shared_ptr<ApplicationIconLoading> loader_;
    std::shared_ptr<MainQueue> queue_;
    std::vector<Row> rows_;
    // The rows whose icon is asked for now: a screenful at most.
    std::set<size_t> askedRows_;
    ObservationTokenPtr iconChanges_;
    bool scheduled_ = false;
    bool stopped_ = false;
};

SystemApplicationListPanel::SystemApplicationListPanel(std::shared_ptr<InstalledApplicationListing> listing,
    std::shared_ptr<ApplicationIconLoading> iconLoader, std::shared_ptr<MainQueue> queue)
    : listing_(std::move(listing))
    , iconLoader_(std::move(iconLoader))
    , queue_(std::move(queue))
    , dialog_(std::make_unique<ApplicationListDialog>())
{
    QObject::connect(dialog_.get(), &QDialog::finished, dialog_.get(), [this](int result) {
        // Closed: the icon work asked for goes with it.
        icons_.reset();
        if (!completion_) {
            return;
        }
        const auto completion = std::exchange(completion_, nullptr);
        completion(result == QDialog::Accepted ? okResponse : cancelResponse);
    });
}

SystemApplicationListPanel::~SystemApplicationListPanel()
{
    icons_.reset();
}

void SystemApplicationListPanel::setTitle(const QString& title)
{
    dialog_->setWindowTitle(title);
}

void SystemApplicationListPanel::setPrompt(const QString& prompt)
{
    dialog_->setPrompt(prompt);
}

void SystemApplicationListPanel::setDirectoryURL(const FileUrl& directory)
{
    dialog_->setStartingFolder(directory.path());
}

void SystemApplicationListPanel::setPlaces(const std::vector<FileUrl>& folders)
{
    dialog_->setPlaces(folders);
}

void SystemApplicationListPanel::setAllowedContentTypes(const QStringList& pathExtensions)
{
    allowedExtensions_ = pathExtensions;
}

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
            // Vexlin cannot switch to itself: its shortcut would do nothing.
            const bool isVexlin
                = application.identifier.compare(QLatin1String(kBundleIdentifier), Qt::CaseInsensitive) == 0;
            if ((allowed || allowedExtensions_.isEmpty()) && !isVexlin) {
                applications.push_back(std::move(application));
            }
        }
    }
    dialog_->setApplications(applications);
    icons_.reset();
    if (iconLoader_ && queue_) {
        std::vector<FileUrl> locations;
        locations.reserve(applications.size());
        for (const InstalledApplication& application : applications) {
            locations.push_back(application.url);
        }
        icons_ = std::make_shared<Icons>(*dialog_, iconLoader_, queue_, std::move(locations));
        icons_->start();
    }
    dialog_->searchField().setFocus();
    dialog_->fitScreen();
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void SystemApplicationListPanel::cancel()
{
    dialog_->reject();
}

} // namespace vexlin

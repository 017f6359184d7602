#include "windows/settings/formsfolder.h"

#include "ui_formsfolder.h"

#include "windows/kit/environment.h"
#include "windows/kit/guard.h"

#include "core/errors.h"

#include <QCollator>
#include <QDir>
#include <QFileIconProvider>
#include <QHash>

namespace {

// One icon a kind of file: a folder of thousands of forms lists at once.
QIcon iconOf(const QFileInfo& file, QHash<QString, QIcon>& known) {
    const QString kind = file.suffix().toLower();
    auto found = known.constFind(kind);
    if (found != known.constEnd())
        return *found;
    static const QFileIconProvider provider;
    return *known.insert(kind, provider.icon(file));
}

} // namespace

FormsFolder::FormsFolder(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::FormsFolder>()) {
    ui_->setupUi(this);
    setWindowState(Qt::WindowMaximized);
    onEvent(ui_->FileListBoxEx2, &QListWidget::doubleClicked, this, &FormsFolder::openForm);
}

FormsFolder::~FormsFolder() = default;

QString FormsFolder::formsFolder() {
    return QDir(Environment::current().programFolder).filePath(QStringLiteral("dokumenty/druki"));
}

// Each showing reads the folder afresh: its files, by name as a Polish
// reader sorts them, each with the icon of its kind.
void FormsFolder::FormShow() {
    QListWidget* list = ui_->FileListBoxEx2;
    list->clear();
    const QDir folder(formsFolder());
    if (!folder.exists())
        throw DbError(QStringLiteral("Brak folderu z drukami: %1.")
                          .arg(QDir::toNativeSeparators(folder.path())));
    QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    QCollator polish(QLocale(QLocale::Polish, QLocale::Poland));
    polish.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(files.begin(), files.end(), [&](const QFileInfo& a, const QFileInfo& b) {
        return polish.compare(a.fileName(), b.fileName()) < 0;
    });
    QHash<QString, QIcon> icons;
    for (const QFileInfo& file : std::as_const(files))
        list->addItem(new QListWidgetItem(iconOf(file, icons), file.fileName()));
}

// A double click opens the chosen form; with none chosen, nothing.
void FormsFolder::openForm() {
    const QListWidgetItem* chosen = ui_->FileListBoxEx2->currentItem();
    if (!chosen)
        return;
    Environment::current().shell->open(QDir(formsFolder()).filePath(chosen->text()));
}

// A bare Qt Widgets program shaped like ours, for the desk benchmark to set
// our figures against: a main window of buttons; Alt+P opens a maximised
// list window with a search box over a grid of 40 rows. Typing only changes
// the box's text: what is left is Qt's own cost of a keystroke.

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Czysty Qt"));
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    QDialog list(&main);
    list.setWindowTitle(QStringLiteral("Czysty Qt – lista"));
    for (const char* text : {"&Produkty i usługi", "&Klienci", "&Faktury", "&Opcje"}) {
        auto* button = new QToolButton;
        button->setText(QString::fromUtf8(text));
        row->addWidget(button);
        if (button->text().startsWith(QStringLiteral("&P")))
            QObject::connect(button, &QToolButton::clicked, &list, [&list] {
                list.setWindowState(Qt::WindowMaximized);
                list.show();
            });
    }
    main.setCentralWidget(buttons);
    main.resize(900, 600);

    auto* layout = new QVBoxLayout(&list);
    auto* box = new QLineEdit;
    layout->addWidget(box);
    QStandardItemModel model(40, 6);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 6; ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("Bloczek betonowy %1").arg(r)));
    auto* grid = new QTableView;
    grid->setModel(&model);
    layout->addWidget(grid);
    box->setFocus();
    main.show();
    return app.exec();
}

// The least a Qt Widgets page of this kind is: a main window with a list, a
// spin box, three buttons and a message box. Built against the same Qt with the
// same flags as the program, once with asyncify and once without, it is what the
// page's size and first paint are measured against.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    auto *layout = new QVBoxLayout(&window);
    auto *list = new QLabel(QStringLiteral("1\n2\n3"));
    auto *count = new QSpinBox;
    count->setRange(0, 1000000);
    count->setValue(200);
    layout->addWidget(list);
    layout->addWidget(count);
    for (const char *caption : {"Fill", "Find", "Swap"}) {
        auto *button = new QPushButton(QString::fromLatin1(caption));
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, &window, [&window, list, count] {
            list->setText(QString::number(count->value()));
            QMessageBox::information(&window, QStringLiteral("Minimal"), list->text());
        });
    }
    window.setGeometry(0, 0, 480, 360);
    window.show();
    return app.exec();
}

#pragma once
// What a command changed, said to a screen reader without its asking. A sighted
// user sees the list and the results change after a click; a screen reader
// hears of it only through an object it is told of: each window has one, an
// accessible object of role Notification whose name is what it says.
//
// The layer knows nothing of the program's forms: it keeps what the window's
// accessible objects show before a command and compares it after.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <vector>

class QWidget;

namespace vcl {

// A window's announcement: no widget, nothing drawn, the last child of its
// window in the accessibility tree (objectName "announcement"). Hidden until it
// first speaks; from then on it stays shown with what it said last.
class Announcement final : public QObject {
    Q_OBJECT
public:
    // The window's announcement, made with it (the forms make theirs as they
    // load, so that a page's live region exists before its first words).
    static Announcement *of(QWidget *window);
    // The window's, if it has one.
    static Announcement *find(const QObject *window);

    QWidget *window() const;
    QString text() const { return text_; }
    bool shown() const { return shown_; }

    // Says `text`: shows the object with the text as its name. Each time it is
    // shown again, even with the same words (a command run twice); a text
    // that differs from the last is first sent as a change of its name.
    void say(const QString &text);

private:
    explicit Announcement(QWidget *window);

    QString text_;
    bool shown_ = false;
};

// What a window shows a screen reader, as its accessible objects tell it.
class ShownState {
public:
    // Nothing is read while no screen reader listens: the state is then empty.
    static ShownState of(QWidget *window);

    // What changed since `before`, in the window's own words, one sentence each:
    //  - a list (a text of many lines) whose text changed: its name and how many
    //    lines it holds now: «Список значений, строк: 200.»;
    //  - a group in which a value changed: its title and every value it shows,
    //    each after its name, in reading order: «Результаты: Минимум: 3,
    //    Позиция минимума: 12, …».
    // Empty when nothing changed.
    QString changesSince(const ShownState &before) const;

private:
    struct Item {
        QPointer<QObject> object;
        QObject *group = nullptr; // the grouping object it is shown in, if any
        QString groupName;
        QString name;
        QString value;
        bool lines = false; // a text of many lines: counted, not compared
        qint64 lineCount = 0;
        quint64 revision = 0;
        QRect at;
    };
    const Item *find(const QObject *object) const;

    std::vector<Item> items_;
};

// What the platform adds, once the announcement is shown, for its screen readers
// to hear it (a file per platform).
void speakAnnouncement(Announcement *announcement);

} // namespace vcl

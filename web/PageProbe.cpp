// What a screen reader would read of the page's windows, for the page's script:
// the canvas the toolkit draws on has no document tree of its own. The script
// calls Module.UTF8ToString(Module._zerkol_accessible_tree()) and gets, as JSON,
// every shown window's accessible objects with their role, name, value, text,
// state and place on the canvas in page pixels (and a scroll area's first row or pixel shown,
// "scroll"). It reads through the same accessible interfaces
// the desktop's screen readers use, and changes nothing.
//
// A plain C export rather than an embind function: while a modal window waits,
// embind hands back a promise that settles only once the window has closed.

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QScrollBar>
#include <QWidget>
#include <emscripten/emscripten.h>
#include <string>

namespace {

// Longer texts are left out (their length is still given): a listing of millions of
// values read in one piece would cost the page more memory than the listing itself.
constexpr int kMaxText = 1 << 20;

QJsonObject describe(QAccessibleInterface *object, int depth)
{
    QJsonObject node;
    node[QStringLiteral("role")] =
        QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(object->role()));
    node[QStringLiteral("name")] = object->text(QAccessible::Name);
    const QString value = object->text(QAccessible::Value);
    if (!value.isEmpty())
        node[QStringLiteral("value")] = value;
    if (QAccessibleTextInterface *text = object->textInterface()) {
        const int count = text->characterCount();
        node[QStringLiteral("length")] = count;
        if (count <= kMaxText)
            node[QStringLiteral("text")] = text->text(0, count);
    }
    const QAccessible::State state = object->state();
    node[QStringLiteral("focused")] = bool(state.focused);
    node[QStringLiteral("disabled")] = bool(state.disabled);
    node[QStringLiteral("invisible")] = bool(state.invisible);
    // In the screen's own pixels, the page's here, whatever scale the windows
    // are drawn at.
    const QRect rect = object->rect();
    node[QStringLiteral("rect")] = QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
    if (QObject *o = object->object()) {
        node[QStringLiteral("objectName")] = o->objectName();
        if (auto *area = qobject_cast<QAbstractScrollArea *>(o))
            node[QStringLiteral("scroll")] = area->verticalScrollBar()->value();
    }
    QJsonArray children;
    if (depth < 16) {
        for (int i = 0; i < object->childCount(); ++i) {
            if (QAccessibleInterface *child = object->child(i))
                children.append(describe(child, depth + 1));
        }
    }
    node[QStringLiteral("children")] = children;
    return node;
}

} // namespace

// The text stays valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char *zerkol_accessible_tree()
{
    static std::string tree;
    QJsonArray windows;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (QAccessibleInterface *object = QAccessible::queryAccessibleInterface(window)) {
            QJsonObject node = describe(object, 0);
            node[QStringLiteral("active")] = window == QApplication::activeWindow();
            node[QStringLiteral("modal")] = window == QApplication::activeModalWidget();
            windows.append(node);
        }
    }
    tree = QJsonDocument(windows).toJson(QJsonDocument::Compact).toStdString();
    return tree.c_str();
}

/*
 * Compares two snapshots of a window's accessible objects, words the differences, and holds the
 * per-window object that speaks such a text. ShownState::of takes a snapshot; changesSince, called
 * on the later one with the earlier, returns sentences fit for say(). Objects are matched by
 * identity, so one that was recreated in between counts as new. While accessibility is inactive,
 * snapshots stay empty and say() only stores its text.
 */
#include "vcl/Announcement.h"

#include <QAccessible>
#include <QStringList>
#include <QWidget>
#include <algorithm>

#include "vcl/MemoAccessible.h"

namespace vcl {

namespace {

const QString kObjectName = QStringLiteral("announcement");

// Reading order: top to bottom, then left to right.
bool readBefore(const QRect &a, const QRect &b)
{
    return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
}

// "Минимум:" and "Позиция минимума" both read well before a value.
QString named(const QString &name, const QString &value)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return value;
    return n.endsWith(QLatin1Char(':')) ? n + QLatin1Char(' ') + value : n + QStringLiteral(": ") + value;
}

QString sentence(QString text)
{
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

} // namespace

Announcement::Announcement(QWidget *window) : QObject(window)
{
    setObjectName(kObjectName);
}

// Any widget inside a window leads to the same announcement, as the search starts from its
// top-level window. A new one is owned by that window and deleted with it.
Announcement *Announcement::of(QWidget *window)
{
    if (!window)
        return nullptr;
    window = window->window();
    if (Announcement *found = find(window))
        return found;
    return new Announcement(window);
}

Announcement *Announcement::find(const QObject *window)
{
    // Direct children only: a dialog parented to this window may have its own announcement, which
    // must not be found here.
    return window ? window->findChild<Announcement *>(kObjectName, Qt::FindDirectChildrenOnly) : nullptr;
}

QWidget *Announcement::window() const
{
    return static_cast<QWidget *>(parent());
}

void Announcement::say(const QString &text)
{
    if (text.isEmpty())
        return;
    // Compared before text_ is overwritten. The first text never counts as a rename, since nothing
    // was shown before it.
    const bool renamed = shown_ && text != text_;
    text_ = text;
    shown_ = true;
    if (!QAccessible::isActive())
        return;
    // Shown, and renamed first where its words changed: what every platform's
    // tree reads; the platform's own channel to its screen readers comes after.
    if (renamed) {
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    speakAnnouncement(this);
}

ShownState ShownState::of(QWidget *window)
{
    ShownState state;
    if (!window || !QAccessible::isActive())
        return state;
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window);
    if (!root)
        return state;
    // The window's objects, each with the group it is shown in. A window holds a
    // few dozen: walked whole, the long list read only for its count.
    struct Step {
        QAccessibleInterface *iface;
        QAccessibleInterface *group;
        int depth;
    };
    // Depth first with an explicit stack; each step carries the nearest enclosing group down to
    // its children.
    std::vector<Step> todo{{root, nullptr, 0}};
    while (!todo.empty()) {
        const Step step = todo.back();
        todo.pop_back();
        QAccessibleInterface *iface = step.iface;
        // The announcement is left out, or its own last words would show up as a change.
        if (!iface || !iface->isValid() || qobject_cast<Announcement *>(iface->object()))
            continue;
        const QAccessible::Role role = iface->role();
        if (iface != root && (role == QAccessible::Window || role == QAccessible::Dialog))
            continue; // another window's
        QAccessibleInterface *group = role == QAccessible::Grouping ? iface : step.group;
        Item item;
        item.object = iface->object();
        // The group comes from the step, not from the object itself, so a nested group box is an
        // item of the outer group.
        item.group = step.group ? step.group->object() : nullptr;
        item.groupName = step.group ? step.group->text(QAccessible::Name) : QString();
        item.name = iface->text(QAccessible::Name);
        item.at = iface->rect();
        if (auto *memo = dynamic_cast<MemoAccessible *>(iface)) {
            item.lines = true;
            item.lineCount = memo->lineCount();
            item.revision = memo->revision();
        } else if ((role == QAccessible::StaticText || role == QAccessible::SpinBox) &&
                   !iface->state().invisible) {
            // What a label or a field shows; a scroll bar's place is not news.
            item.value = iface->text(QAccessible::Value);
        }
        // An object without a QObject cannot be matched in a later snapshot, so it is dropped,
        // though its children are still walked.
        if (item.object && iface != root)
            state.items_.push_back(item);
        // The depth limit bounds the walk. Children are pushed last to first, so they are popped
        // in their own order.
        if (step.depth < 16)
            for (int i = iface->childCount() - 1; i >= 0; --i)
                todo.push_back({iface->child(i), group, step.depth + 1});
    }
    return state;
}

// An object destroyed since the snapshot has left a null QPointer, so a new object at the same
// address is not taken for it.
const ShownState::Item *ShownState::find(const QObject *object) const
{
    for (const Item &item : items_)
        if (item.object == object)
            return &item;
    return nullptr;
}

QString ShownState::changesSince(const ShownState &before) const
{
    std::vector<const Item *> order;
    for (const Item &item : items_)
        order.push_back(&item);
    // Stable, so objects at the same position keep the order of the walk.
    std::stable_sort(order.begin(), order.end(),
                     [](const Item *a, const Item *b) { return readBefore(a->at, b->at); });

    QStringList sentences;
    std::vector<QObject *> groupsSaid;
    for (const Item *item : order) {
        const Item *was = before.find(item->object);
        if (item->lines) {
            // The revision catches an edit that leaves the line count as it was.
            if (!was || was->revision != item->revision || was->lineCount != item->lineCount)
                sentences << sentence(item->name.trimmed() + QStringLiteral(", строк: ") +
                                      QString::number(item->lineCount));
            continue;
        }
        // A value that became empty starts no sentence.
        if (item->value.isEmpty() || (was && was->value == item->value))
            continue;
        // A value changed: its group is read whole, as it shows, once.
        if (std::find(groupsSaid.begin(), groupsSaid.end(), item->group) != groupsSaid.end())
            continue;
        QStringList values;
        // If only the second of two values in «Результаты» changed, both are read: «Результаты:
        // Минимум: 3, Позиция минимума: 12.» An item without a group is read alone, and since a
        // null group is never put in groupsSaid, it doesn't silence other ungrouped items.
        for (const Item *other : order)
            if (!other->lines && other->group == item->group && !other->value.isEmpty() &&
                (item->group || other == item))
                values << named(other->name, other->value);
        if (item->group) {
            groupsSaid.push_back(item->group);
            sentences << sentence(named(item->groupName, values.join(QStringLiteral(", "))));
        } else {
            sentences << sentence(values.join(QStringLiteral(", ")));
        }
    }
    return sentences.join(QLatin1Char(' '));
}

} // namespace vcl

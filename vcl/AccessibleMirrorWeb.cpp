#include "vcl/AccessibleMirrorWeb.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWidget>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <emscripten/emscripten.h>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// A browser gives a screen reader only what the page's document holds, and the
// toolkit draws every window on one canvas. So the canvas holds, as its fallback
// content, one element per accessible object of each shown window (all of them
// inside one element of role application, named after the main window), with
// the ARIA role, name, value and state that the object's interface gives (the same
// interfaces the desktop's screen readers read; nothing here looks into a
// widget). Elements inside the canvas get their keys through the canvas, so the
// program hears every key typed while one of them has the focus, as before.
//
// The toolkit's accessibility events say what changed; they are gathered and
// applied once the event loop next turns, to the changed elements only. While
// nothing changes, nothing runs. The list's text is mirrored as the lines around
// its caret, never more than a few screens of them.
//
// With `?mirror=0` in its address the page goes without it (to measure what it
// costs).

namespace {

// clang-format off
EM_JS(bool, mirrorWanted, (), {
    return !/[?&]mirror=0(&|$)/.test(location.search);
});

// The root inside the canvas, the live region and the descriptions' store, and
// where the browser's focus goes as the program's moves.
EM_JS(void, mirrorInstall, (), {
    const canvas = (Module.qtContainerElements || [])[0] || document.querySelector("canvas");
    if (!canvas)
        return;
    const root = document.createElement("div");
    root.id = "zerkol-a11y";
    root.setAttribute("role", "application");
    root.setAttribute("contenteditable", "false");
    const live = document.createElement("div");
    live.id = "zerkol-a11y-live";
    live.setAttribute("aria-live", "polite");
    live.setAttribute("aria-atomic", "true");
    const descriptions = document.createElement("div");
    // Read only where an element points at them (an engine shows a canvas's
    // hidden fallback to its readers all the same).
    descriptions.hidden = true;
    descriptions.setAttribute("aria-hidden", "true");
    root.append(live, descriptions);
    canvas.append(root);
    const m = Module.zerkolMirror = { canvas, root, live, descriptions, nodes: new Map(), focus: 0 };
    // The toolkit's own text input, while it has the focus (a pointer on a field
    // raised the device's keyboard with it), stands for the field: it wears the
    // field's role, name and value. It keeps the focus while the focus goes from
    // field to field, and gives it to the element of any other control.
    // (The toolkit's input may sit beside the canvas, for an input method's text.)
    const theirs = (el) => !!el && el !== canvas && !root.contains(el) &&
        (canvas.contains(el) || (el.localName === "input" && el.parentNode === canvas.parentNode));
    const textual = (el) => el.localName === "textarea" || /^(spinbutton|textbox)$/.test(el.getAttribute("role") || "");
    m.dress = (input, target) => {
        const worn = input.zkWorn || {};
        const wear = Object.assign({}, target.zkAttributes || {});
        delete wear.tabindex;
        if (target.localName === "textarea") {
            wear.role = "textbox";
            wear["aria-multiline"] = "true";
        }
        for (const name in worn)
            if (!(name in wear))
                input.removeAttribute(name);
        for (const name in wear)
            input.setAttribute(name, wear[name]);
        input.zkWorn = wear;
    };
    // A focus that a click or a tap moved stays where the toolkit put it (the
    // canvas, or its text input that raises a device's keyboard), as it was
    // before: a device's keyboard comes only for an editable element.
    m.focusNow = (byPointer) => {
        const target = m.nodes.get(m.focus);
        const active = document.activeElement;
        if (!target || active === target)
            return;
        if (theirs(active) && textual(target)) {
            m.dress(active, target);
            return;
        }
        if (byPointer && (active === canvas || theirs(active)))
            return;
        // Into a window just shown, a moment later: a reader takes in the new
        // window first (Firefox tells it a window opened), then the focus in it
        // with the window's name and description.
        const shown = [...m.root.children].find((w) => w.contains(target));
        if (shown && shown.zkShownAt && performance.now() - shown.zkShownAt < 50) {
            clearTimeout(m.focusing);
            m.focusing = setTimeout(() => m.focusNow(byPointer), 50);
            return;
        }
        target.focus({ preventScroll: true });
    };
    // A finger or a click gives the focus back to the canvas, which takes typing
    // from a device's keyboard (an engine may hand a page a finger as a mouse);
    // the keys that follow take the focus to the controls' elements again.
    const toCanvas = () => {
        if (root.contains(document.activeElement))
            canvas.focus({ preventScroll: true });
    };
    canvas.addEventListener("touchstart", toCanvas, { capture: true, passive: true });
    canvas.addEventListener("pointerdown", toCanvas, { capture: true, passive: true });
    canvas.addEventListener("focusin", (event) => {
        const target = m.nodes.get(m.focus);
        if (theirs(event.target) && target)
            m.dress(event.target, target);
    });
});

// Applies a batch of records, parents before their children:
//   {i: id, t: tag, a: {attribute: value}, x: text, s: [selection], d: description, k: [child ids]}
// id 0 is the root, whose children are the windows.
EM_JS(void, mirrorApply, (const char *json), {
    const m = Module.zerkolMirror;
    if (!m)
        return;
    const make = (id, tag) => {
        const el = document.createElement(tag);
        el.id = "zk-" + id;
        el.zkNode = id;
        m.nodes.set(id, el);
        return el;
    };
    const forget = (el) => {
        for (const node of [el, ...el.querySelectorAll("*")]) {
            if (node.zkNode === undefined)
                continue;
            m.nodes.delete(node.zkNode);
            const description = document.getElementById("zk-d-" + node.zkNode);
            if (description)
                description.remove();
        }
        el.remove();
    };
    for (const r of JSON.parse(UTF8ToString(json))) {
        let el = r.i === 0 ? m.root : m.nodes.get(r.i);
        if (r.i === 0) {
            for (const name in r.a)
                el.setAttribute(name, r.a[name]);
        } else {
            if (!el || el.localName !== r.t) {
                const made = make(r.i, r.t);
                if (el) {
                    if (r.t !== "textarea")
                        made.append(...el.children);
                    el.replaceWith(made);
                }
                el = made;
            }
            const before = el.zkAttributes || {};
            for (const name in before)
                if (!(name in r.a))
                    el.removeAttribute(name);
            for (const name in r.a) {
                if (before[name] === r.a[name])
                    continue;
                // A window a modal one now blocks goes out of reach once the
                // focus is in the modal one: a reader that saw its focus vanish
                // first would take the new window for the old one's content.
                if (name === "aria-hidden" && el.parentNode === m.root)
                    setTimeout(() => { if ((el.zkAttributes || {})["aria-hidden"]) el.setAttribute(name, "true"); }, 100);
                else
                    el.setAttribute(name, r.a[name]);
            }
            el.zkAttributes = r.a;
            const active = document.activeElement;
            if (r.i === m.focus && active && active.zkWorn)
                m.dress(active, el);
            let description = document.getElementById("zk-d-" + r.i);
            if (r.d) {
                if (!description) {
                    description = document.createElement("div");
                    description.id = "zk-d-" + r.i;
                    m.descriptions.append(description);
                }
                if (description.textContent !== r.d)
                    description.textContent = r.d;
            } else if (description) {
                description.remove();
            }
            if (el.localName === "textarea") {
                if (el.value !== r.x)
                    el.value = r.x;
                if (r.s && (el.selectionStart !== r.s[0] || el.selectionEnd !== r.s[1]))
                    el.setSelectionRange(r.s[0], r.s[1]);
            } else if (r.x !== undefined && el.textContent !== r.x) {
                el.textContent = r.x;
            }
        }
        if (r.k) {
            const wanted = r.k.map((id) => m.nodes.get(id) || make(id, "div"));
            if (r.i === 0)
                for (const w of wanted)
                    if (w.parentNode !== el)
                        w.zkShownAt = performance.now();
            const keep = new Set(wanted);
            for (const child of [...el.children])
                if (child.zkNode !== undefined && !keep.has(child))
                    forget(child);
            let previous = null;
            for (const child of wanted) {
                const at = previous ? previous.nextSibling : el.firstChild;
                if (child !== at)
                    el.insertBefore(child, at);
                previous = child;
            }
        }
    }
});

EM_JS(void, mirrorFocus, (double id, bool byPointer), {
    const m = Module.zerkolMirror;
    if (!m)
        return;
    m.focus = id;
    m.focusNow(byPointer);
});

// A text said once: the same text said again is taken away first, or the
// region would not change and nothing would be said.
EM_JS(void, mirrorAnnounce, (const char *text), {
    const m = Module.zerkolMirror;
    if (!m)
        return;
    const said = UTF8ToString(text);
    clearTimeout(m.announcing);
    if (m.live.textContent === said) {
        m.live.textContent = "";
        m.announcing = setTimeout(() => { m.live.textContent = said; }, 50);
    } else {
        m.live.textContent = said;
    }
});
// clang-format on

using Id = QAccessible::Id;

// Whether the last input was a pointer's or a finger's rather than a key's.
bool byPointer = false;

// Of the list, the lines around the caret: as many as a few screens show.
constexpr int kLinesAround = 60;
constexpr int kUnitsAround = 8192;
// The caret keeps this many lines between it and an end of those held.
constexpr int kLinesMargin = 10;
constexpr int kDepth = 32;

bool isLeaf(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::StaticText:
    case QAccessible::Graphic:
    case QAccessible::Separator:
    case QAccessible::ProgressBar:
        return true;
    default:
        return false;
    }
}

// What the mirror leaves out: what is not shown, the scroll bars (a list is read
// by its lines) and a picture without a name. A notification speaks through the
// live region.
bool leftOut(QAccessibleInterface *child)
{
    if (!child || !child->isValid() || child->state().invisible)
        return true;
    switch (child->role()) {
    case QAccessible::ScrollBar:
    case QAccessible::Notification:
        return true;
    case QAccessible::Graphic:
        return child->text(QAccessible::Name).trimmed().isEmpty();
    default:
        return false;
    }
}

QString numberText(const QVariant &value)
{
    return value.isValid() ? QString::number(value.toLongLong()) : QString();
}

class Mirror {
public:
    static Mirror &instance()
    {
        static Mirror mirror;
        return mirror;
    }

    void install()
    {
        mirrorInstall();
        previous_ = QAccessible::installUpdateHandler(&Mirror::onEvent);
        // No screen reader's bridge turns the toolkit's accessibility on in a
        // page: the mirror is its reader.
        if (QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(true);
    }

private:
    static void onEvent(QAccessibleEvent *event) { instance().note(event); }

    void note(QAccessibleEvent *event)
    {
        if (previous_)
            previous_(event);
        QAccessibleInterface *iface = event->accessibleInterface();
        if (!iface)
            return;
        const Id id = QAccessible::uniqueId(iface);
        QObject *object = iface->object();
        const bool window = object && object->isWidgetType() && static_cast<QWidget *>(object)->isWindow();
        switch (event->type()) {
        case QAccessible::ObjectShow:
        case QAccessible::ObjectHide:
        case QAccessible::ObjectCreated:
        case QAccessible::ObjectDestroyed:
        case QAccessible::ObjectReorder:
        case QAccessible::ParentChanged:
            if (window) {
                windowsChanged_ = true;
            } else if (auto at = parentOf_.find(id); at != parentOf_.end()) {
                childrenChanged_.insert(at->second);
            } else if (QAccessibleInterface *parent = iface->parent()) {
                childrenChanged_.insert(QAccessible::uniqueId(parent));
            }
            if (iface->role() == QAccessible::Notification && event->type() == QAccessible::ObjectShow)
                announce_ = iface->text(QAccessible::Name);
            if (event->type() == QAccessible::ObjectShow || event->type() == QAccessible::ObjectReorder)
                changed_.insert(id);
            break;
        case QAccessible::Focus:
            focus_ = id;
            focusChanged_ = true;
            changed_.insert(id);
            break;
        case QAccessible::NameChanged:
            if (iface->role() == QAccessible::Notification && !iface->state().invisible)
                announce_ = iface->text(QAccessible::Name);
            changed_.insert(id);
            if (window)
                windowsChanged_ = true;
            break;
        case QAccessible::TextInserted:
        case QAccessible::TextRemoved:
        case QAccessible::TextUpdated:
        case QAccessible::ValueChanged:
            edited_.insert(id);
            changed_.insert(id);
            break;
        default:
            changed_.insert(id);
            break;
        }
        schedule();
    }

    void schedule()
    {
        if (scheduled_)
            return;
        scheduled_ = true;
        QTimer::singleShot(0, qApp, [this] { flush(); });
    }

    // The mirrored object that stands for this one: itself, or the nearest of its
    // ancestors that is mirrored (a spin edit stands for the text inside it).
    Id mirrored(Id id) const
    {
        QAccessibleInterface *iface = QAccessible::accessibleInterface(id);
        for (int depth = 0; iface && depth < kDepth; ++depth, iface = iface->parent()) {
            const Id at = QAccessible::uniqueId(iface);
            if (parentOf_.count(at))
                return at;
        }
        return 0;
    }

    void flush()
    {
        scheduled_ = false;
        QJsonArray records;
        if (windowsChanged_) {
            windowsChanged_ = false;
            syncWindows(records);
        }
        std::unordered_set<Id> done;
        for (const Id id : std::exchange(childrenChanged_, {})) {
            if (!parentOf_.count(id))
                continue;
            if (QAccessibleInterface *iface = QAccessible::accessibleInterface(id);
                iface && iface->isValid()) {
                syncChildren(iface, id, records);
                done.insert(id);
            }
        }
        for (const Id changed : std::exchange(changed_, {})) {
            const Id id = parentOf_.count(changed) ? changed : mirrored(changed);
            if (!id || done.count(id))
                continue;
            QAccessibleInterface *iface = QAccessible::accessibleInterface(id);
            if (!iface || !iface->isValid())
                continue;
            records.append(describe(iface, id));
            done.insert(id);
        }
        if (!records.isEmpty())
            mirrorApply(QJsonDocument(records).toJson(QJsonDocument::Compact).constData());
        if (focusChanged_) {
            focusChanged_ = false;
            if (const Id id = mirrored(focus_))
                mirrorFocus(id, byPointer);
        }
        if (!announce_.isNull())
            mirrorAnnounce(std::exchange(announce_, QString()).toUtf8().constData());
    }

    // The shown windows, the active modal one last.
    void syncWindows(QJsonArray &records)
    {
        std::vector<std::pair<QAccessibleInterface *, Id>> windows;
        QWidget *modal = QApplication::activeModalWidget();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w == modal)
                continue;
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w))
                windows.push_back({iface, QAccessible::uniqueId(iface)});
        }
        if (modal && modal->isVisible())
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(modal))
                windows.push_back({iface, QAccessible::uniqueId(iface)});
        QJsonArray ids;
        std::unordered_set<Id> kept;
        for (const auto &[iface, id] : windows) {
            ids.append(double(id));
            kept.insert(id);
        }
        forgetChildrenBut(0, kept);
        // The program is one application, named by its main window, whose windows
        // (the main one, dialogs and boxes) lie inside it: a reader passes every
        // key through, and takes a dialog's controls for the application's own.
        QString name;
        for (const auto &[iface, id] : windows)
            if (name.isEmpty() && iface->role() == QAccessible::Window)
                name = iface->text(QAccessible::Name);
        QJsonObject root{
            {QStringLiteral("i"), 0},
            {QStringLiteral("a"), QJsonObject{{QStringLiteral("role"), QStringLiteral("application")},
                                              {QStringLiteral("aria-label"), name}}},
            {QStringLiteral("k"), ids}};
        records.append(root);
        for (const auto &[iface, id] : windows) {
            if (parentOf_.count(id)) {
                records.append(describe(iface, id)); // modal or blocked as it was
            } else {
                parentOf_[id] = 0;
                describeTree(iface, id, records, 0);
            }
        }
        children_[0] = {};
        for (const auto &[iface, id] : windows)
            children_[0].push_back(id);
    }

    void describeTree(QAccessibleInterface *iface, Id id, QJsonArray &records, int depth)
    {
        QJsonObject record = describe(iface, id);
        std::vector<std::pair<QAccessibleInterface *, Id>> kids;
        if (!isLeaf(iface->role()) && depth < kDepth)
            kids = shownChildren(iface);
        QJsonArray ids;
        for (const auto &[child, childId] : kids)
            ids.append(double(childId));
        record[QStringLiteral("k")] = ids;
        records.append(record);
        auto &known = children_[id];
        known.clear();
        for (const auto &[child, childId] : kids) {
            known.push_back(childId);
            parentOf_[childId] = id;
            describeTree(child, childId, records, depth + 1);
        }
    }

    // A node whose children came or went: the new ones described whole, the ones
    // kept left as they are.
    void syncChildren(QAccessibleInterface *iface, Id id, QJsonArray &records)
    {
        QJsonObject record = describe(iface, id);
        const auto kids = isLeaf(iface->role()) ? decltype(shownChildren(iface)){} : shownChildren(iface);
        QJsonArray ids;
        std::unordered_set<Id> kept;
        for (const auto &[child, childId] : kids) {
            ids.append(double(childId));
            kept.insert(childId);
        }
        forgetChildrenBut(id, kept);
        record[QStringLiteral("k")] = ids;
        records.append(record);
        auto &known = children_[id];
        known.clear();
        for (const auto &[child, childId] : kids) {
            known.push_back(childId);
            if (!parentOf_.count(childId)) {
                parentOf_[childId] = id;
                describeTree(child, childId, records, 1);
            }
        }
    }

    void forgetChildrenBut(Id id, const std::unordered_set<Id> &kept)
    {
        auto at = children_.find(id);
        if (at == children_.end())
            return;
        for (const Id child : at->second)
            if (!kept.count(child))
                forget(child);
    }

    void forget(Id id)
    {
        parentOf_.erase(id);
        held_.erase(id);
        if (auto at = children_.find(id); at != children_.end()) {
            const std::vector<Id> kids = std::move(at->second);
            children_.erase(at);
            for (const Id child : kids)
                forget(child);
        }
    }

    static std::vector<std::pair<QAccessibleInterface *, Id>> shownChildren(QAccessibleInterface *iface)
    {
        std::vector<std::pair<QAccessibleInterface *, Id>> kids;
        const int count = iface->childCount();
        for (int i = 0; i < count; ++i) {
            QAccessibleInterface *child = iface->child(i);
            if (!leftOut(child))
                kids.push_back({child, QAccessible::uniqueId(child)});
        }
        return kids;
    }

    // One object's element: its tag, attributes, text and description.
    QJsonObject describe(QAccessibleInterface *iface, Id id)
    {
        const QAccessible::Role role = iface->role();
        const QAccessible::State state = iface->state();
        const QString name = iface->text(QAccessible::Name).trimmed();
        QString tag = QStringLiteral("div");
        QJsonObject attributes;
        QJsonObject record{{QStringLiteral("i"), double(id)}};
        auto set = [&attributes](const char *attribute, const QString &value) {
            if (!value.isEmpty())
                attributes[QLatin1String(attribute)] = value;
        };
        QString description = iface->text(QAccessible::Description);
        QObject *object = iface->object();
        const bool window = object && object->isWidgetType() && static_cast<QWidget *>(object)->isWindow();
        switch (role) {
        case QAccessible::Window:
        case QAccessible::Dialog:
        case QAccessible::AlertMessage: {
            if (!window) {
                set("role", QStringLiteral("group"));
                set("aria-label", name);
                break;
            }
            // The main window is the application itself (the root); another
            // window in it is a dialog.
            const bool dialog = role != QAccessible::Window || state.modal;
            if (dialog) {
                set("role", role == QAccessible::AlertMessage ? QStringLiteral("alertdialog")
                                                              : QStringLiteral("dialog"));
                set("aria-label", name);
            }
            if (dialog)
                set("aria-modal", QStringLiteral("true"));
            // A window that a modal one blocks is out of reach, as it is for the mouse.
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal != object)
                set("aria-hidden", QStringLiteral("true"));
            // A box without a description is described by its message.
            if (description.isEmpty() && role == QAccessible::AlertMessage) {
                QStringList ids;
                for (const auto &[child, childId] : shownChildren(iface))
                    if (child->role() == QAccessible::StaticText && !child->text(QAccessible::Name).isEmpty())
                        ids << QStringLiteral("zk-%1").arg(childId);
                set("aria-describedby", ids.join(QLatin1Char(' ')));
            }
            break;
        }
        case QAccessible::Button:
            set("role", QStringLiteral("button"));
            record[QStringLiteral("x")] = name;
            break;
        case QAccessible::SpinBox: {
            set("role", QStringLiteral("spinbutton"));
            set("aria-label", name);
            if (QAccessibleValueInterface *value = iface->valueInterface()) {
                const QString now = numberText(value->currentValue());
                set("aria-valuenow", now);
                set("aria-valuemin", numberText(value->minimumValue()));
                set("aria-valuemax", numberText(value->maximumValue()));
                // What the field shows, which is what is typed while it is not
                // yet a value (a lone "-"); a reader says it as the value.
                if (QAccessibleTextInterface *text = iface->textInterface())
                    set("aria-valuetext", text->text(0, text->characterCount()));
            }
            if (state.readOnly)
                set("aria-readonly", QStringLiteral("true"));
            break;
        }
        case QAccessible::EditableText: {
            set("aria-label", name);
            QAccessibleTextInterface *text = iface->textInterface();
            if (!state.multiLine || !text) {
                set("role", QStringLiteral("textbox"));
                if (text)
                    record[QStringLiteral("x")] = text->text(0, text->characterCount());
                break;
            }
            tag = QStringLiteral("textarea");
            if (state.readOnly)
                attributes[QStringLiteral("readonly")] = QString();
            aroundCaret(text, id, record);
            break;
        }
        case QAccessible::StaticText: {
            // A label that shows a value has a name of its own (the text beside
            // it): it reads as a read-only field of that name.
            QString shown = name;
            if (QAccessibleTextInterface *text = iface->textInterface())
                shown = text->text(0, text->characterCount());
            if (shown.trimmed() != name) {
                set("role", QStringLiteral("textbox"));
                set("aria-readonly", QStringLiteral("true"));
                set("aria-label", name);
            }
            record[QStringLiteral("x")] = shown;
            break;
        }
        case QAccessible::Graphic:
            set("role", QStringLiteral("img"));
            set("aria-label", name);
            break;
        case QAccessible::Separator:
            set("role", QStringLiteral("separator"));
            break;
        case QAccessible::Grouping:
            set("role", QStringLiteral("group"));
            set("aria-label", name);
            break;
        case QAccessible::ProgressBar:
            set("role", QStringLiteral("progressbar"));
            set("aria-label", name);
            if (QAccessibleValueInterface *value = iface->valueInterface()) {
                set("aria-valuenow", numberText(value->currentValue()));
                set("aria-valuemin", numberText(value->minimumValue()));
                set("aria-valuemax", numberText(value->maximumValue()));
            }
            break;
        default:
            // A plain container (a window's client area, a panel): only its children count.
            set("aria-label", role == QAccessible::Pane ? name : QString());
            if (!name.isEmpty() && role == QAccessible::Pane)
                set("role", QStringLiteral("group"));
            break;
        }
        if (state.disabled)
            set("aria-disabled", QStringLiteral("true"));
        if (state.focusable || window)
            set("tabindex", QStringLiteral("-1"));
        set("aria-keyshortcuts", iface->text(QAccessible::Accelerator));
        if (!description.isEmpty() && description != name) {
            record[QStringLiteral("d")] = description;
            set("aria-describedby", QStringLiteral("zk-d-%1").arg(id));
        }
        record[QStringLiteral("t")] = tag;
        record[QStringLiteral("a")] = attributes;
        return record;
    }

    // The lines around the list's caret, and the caret and selection within them.
    // The lines held stay while the caret moves among them, away from their
    // ends, and the text does not change: a reader then hears the caret move
    // over the same text rather than a text replaced at every step.
    void aroundCaret(QAccessibleTextInterface *text, Id id, QJsonObject &record)
    {
        const int count = text->characterCount();
        const int caret = std::clamp(text->cursorPosition(), 0, count);
        const bool edited = edited_.erase(id) > 0;
        int base = -1;
        QString held;
        if (auto kept = held_.find(id); !edited && kept != held_.end()) {
            const auto [from, to, length] = kept->second;
            if (length == count && from <= caret && caret <= to) {
                const QString piece = text->text(from, to);
                const int local = caret - from;
                const auto before = piece.left(local).count(QLatin1Char('\n'));
                const auto after = piece.mid(local).count(QLatin1Char('\n'));
                if ((from == 0 || before >= kLinesMargin) && (to == count || after >= kLinesMargin)) {
                    base = from;
                    held = piece;
                }
            }
        }
        if (base < 0) {
            const int from = std::max(0, caret - kUnitsAround);
            const int to = std::min(count, caret + kUnitsAround);
            const QString piece = text->text(from, to);
            const int local = caret - from;
            // Whole lines only (but of a line longer than the piece, what there
            // is), and no more of them than a few screens.
            qsizetype start = 0;
            if (from > 0) {
                const qsizetype first = piece.indexOf(QLatin1Char('\n'));
                start = first >= 0 && first < local ? first + 1 : 0;
            }
            int lines = 0;
            for (qsizetype i = local - 1; i >= start; --i) {
                if (piece[i] == QLatin1Char('\n') && ++lines > kLinesAround) {
                    start = i + 1;
                    break;
                }
            }
            qsizetype end = piece.size();
            if (to < count) {
                const qsizetype last = piece.lastIndexOf(QLatin1Char('\n'));
                if (last >= local)
                    end = last;
            }
            lines = 0;
            for (qsizetype i = local; i < end; ++i) {
                if (piece[i] == QLatin1Char('\n') && ++lines > kLinesAround) {
                    end = i;
                    break;
                }
            }
            base = from + int(start);
            held = piece.mid(start, end - start);
            held_[id] = {base, base + int(held.size()), count};
        }
        record[QStringLiteral("x")] = held;
        int selStart = caret;
        int selEnd = caret;
        if (text->selectionCount() > 0)
            text->selection(0, &selStart, &selEnd);
        const int length = int(held.size());
        record[QStringLiteral("s")] =
            QJsonArray{std::clamp(selStart - base, 0, length), std::clamp(selEnd - base, 0, length)};
    }

    QAccessible::UpdateHandler previous_ = nullptr;
    std::unordered_map<Id, Id> parentOf_;              // mirrored object → its parent (0: the root)
    std::unordered_map<Id, std::vector<Id>> children_; // mirrored object → its mirrored children
    std::unordered_set<Id> changed_;
    // A list's lines in the document: [from, to) of a text so long.
    std::unordered_map<Id, std::tuple<int, int, int>> held_;
    std::unordered_set<Id> edited_; // lists whose text changed since
    std::unordered_set<Id> childrenChanged_;
    bool windowsChanged_ = false;
    bool scheduled_ = false;
    Id focus_ = 0;
    bool focusChanged_ = false;
    QString announce_;
};

// A line edit asks for the device's keyboard at every key released in it, as at
// every click, and the toolkit answers by focusing a text input of its own,
// which takes the browser's focus from the field's element. A key from a
// keyboard needs no on-screen one: the request is turned off while a key is
// handled, and on again for a pointer or a finger.
class KeyboardRequests final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            qApp->setAutoSipEnabled(false);
            byPointer = false;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::TouchBegin:
            qApp->setAutoSipEnabled(true);
            byPointer = true;
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

namespace vcl::display {

void SetUpAccessibleMirror()
{
    if (!mirrorWanted())
        return;
    Mirror::instance().install();
    qApp->installEventFilter(new KeyboardRequests(qApp));
}

} // namespace vcl::display

#pragma once
// The memo as a screen reader sees it: editable text, read from the memo's store
// piece by piece. Asking about a line or a character near the caret never copies
// the whole text, however long, and no answer is longer than a piece.

#include "vcl/AccessibleScreen.h"

#include "vcl/System.h"

class TMemo;

namespace vcl {

class MemoAccessible final : public vcl::ScreenAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    // No answer carries more text than this many UTF-16 units: a screen reader
    // reads in pieces anyway, and a message past the accessibility bus's limit
    // (128 MiB) would cut the program off the bus for good. Tests lower it.
    static constexpr int kTextLimit = 1 << 20;
    static inline int textLimit = kTextLimit;

    explicit MemoAccessible(TMemo *memo);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString &text) override;

    // QAccessibleTextInterface: offsets are UTF-16 units into the whole text with
    // one unit per line break, as Qt's accessibility counts them.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

    // What a command's announcement says of the memo: how many lines it holds
    // (a last empty line not counted), and whether its text changed at all.
    Int64 lineCount() const;
    quint64 revision() const;

private:
    TMemo *memo() const;
    QString around(int offset, QAccessible::TextBoundaryType type, int which, int *startOffset,
                   int *endOffset) const;
    QString row(int offset, int which, int *startOffset, int *endOffset) const;
    bool takesEdits() const;
};

} // namespace vcl

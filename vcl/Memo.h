#pragma once
// Placeholder memo on QPlainTextEdit; replaced by the compact memo.

#include <QPlainTextEdit>

#include "vcl/Classes.h"
#include "vcl/Controls.h"

// Forms also set `readOnly`, `wordWrap` and `lines` on a memo (the About box's
// memo is read-only, wraps its lines and gets its text from the form): whatever
// replaces this keeps these three properties. A read-only memo still takes Enter
// (it must not reach the form, where it would press the default button).
class TMemo : public TControlOf<QPlainTextEdit> {
    Q_OBJECT
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap)
    Q_PROPERTY(QStringList lines READ lines WRITE setLines)
public:
    explicit TMemo(QWidget *parent = nullptr);
    ~TMemo() override;

    TStrings *Lines();

    bool wordWrap() const { return lineWrapMode() != NoWrap; }
    void setWordWrap(bool on) { setLineWrapMode(on ? WidgetWidth : NoWrap); }
    QStringList lines() const;
    void setLines(const QStringList &lines);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    class LinesAdapter;
    LinesAdapter *lines_;
};

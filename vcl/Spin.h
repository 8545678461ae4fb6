#pragma once
// The spin edit: a whole number typed in a text box, or stepped with the two
// buttons at its right edge and the Up and Down keys.

#include <QBasicTimer>
#include <QClipboard>
#include <QWidget>

#include "vcl/Controls.h"

class QLineEdit;
class QToolButton;

// The text is the value: Value() reads it afresh on every call, so whatever is
// typed or pasted counts at once, with no signal in between. The inner parts are
// found by object name: the line edit "edit", the buttons "up" and "down".
class TSpinEdit : public TControlOf<QWidget> {
    Q_OBJECT
    // The form description sets them through the property system (stdset="0"),
    // so that the platform's names serve it too.
    Q_PROPERTY(int value READ Value WRITE SetValue)
    Q_PROPERTY(int minValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int maxValue READ MaxValue WRITE SetMaxValue)
public:
    // Held buttons repeat the step after this delay, then at this interval.
    static constexpr int kRepeatDelayMs = 400;
    // How long typing pauses before a screen reader is told the typed value.
    static constexpr int kTypedValueDelayMs = 600;
    static constexpr int kRepeatIntervalMs = 100;
    // The longest text a field takes, in the toolkit's UTF-16 units: any 32-bit
    // number in any notation the field reads (at most 11 characters, "-2147483648"
    // or "-0xFFFFFFFF") with a thousand blanks or leading zeros before it. A longer
    // paste is cut with a beep, as an edit with a text limit does, and no text
    // is long enough to make repaints or the caret's blink cost anything.
    static constexpr int kMaxLength = 1024;

    explicit TSpinEdit(QWidget *parent = nullptr);

    // The number the text holds as StrToIntDef reads it; a text that holds none
    // reads as MinValue. Unless MinValue and MaxValue are both 0 the result is
    // kept within them (below MinValue gives MinValue, else above MaxValue gives
    // MaxValue).
    Integer Value() const;
    // Writes the value, kept within the bounds as above, as plain decimal text.
    void SetValue(Integer NewValue);
    Integer MinValue() const { return minValue_; }
    Integer MaxValue() const { return maxValue_; }
    // The bounds apply when the value is read; the text is left as it is.
    void SetMinValue(Integer Value) { minValue_ = Value; }
    void SetMaxValue(Integer Value) { maxValue_ = Value; }
    String Text() const;
    void SetText(const String &S);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Sent with the beep for every key the control turns away.
    void keyRefused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    Integer bounded(Integer value) const;
    void step(int direction);
    bool keyAllowed(const QKeyEvent *key) const;
    bool textAllowed(const QString &text) const;
    bool textFits(const QKeyEvent *key) const;
    void refuseKey();
    void paste(QClipboard::Mode mode);
    void showContextMenu(const QPoint &globalPos);
    int room() const;
    void layoutParts();
    void fitText();
    void sendValue();

    QLineEdit *edit_;
    QToolButton *up_;
    QToolButton *down_;
    Integer minValue_ = 0;
    Integer maxValue_ = 0;
    int textRoom_ = 0;      // pixels for the text between the frame and the buttons
    bool focusing_ = false; // the text is taking or losing the focus
    bool typing_ = false;   // a key or an input method is changing the text
    // Typed digits tell a screen reader the value once typing pauses, not a
    // partial number after every key (which it would say over the keys' echo).
    QBasicTimer typedValue_;
};

#include "vcl/StdCtrls.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionGroupBox>

TButton::TButton(QWidget *parent) : TControlOf<QPushButton>(parent)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (modalResult_ == mrNone)
            return;
        if (auto *form = dynamic_cast<vcl::ModalWindow *>(window()))
            form->SetModalResult(static_cast<TModalResult>(modalResult_));
    });
}

// A focused button takes Enter, as on Windows, whether it is the default or not.
void TButton::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    TControlOf<QPushButton>::keyPressEvent(event);
}

TLabel::TLabel(QWidget *parent) : TControlOf<QLabel>(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const String &Value)
{
    const QString before = text();
    setText(QString::fromStdString(Value));
    fitToText();
    // A label named by a static text reads its caption as its text (vcl/Accessible.cpp).
    if (QAccessible::isActive() && text() != before) {
        QAccessibleTextUpdateEvent changed(this, 0, before, text());
        QAccessible::updateAccessibility(&changed);
    }
}

void TLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        fitToText();
    QLabel::changeEvent(event);
}

// As wide as the text, plus the few pixels an empty label has; as tall as a line.
void TLabel::fitToText()
{
    const QFontMetrics fm(font());
    resize(fm.horizontalAdvance(text()) + 3, std::max(fm.height(), 13));
}

TStaticText::TStaticText(QWidget *parent) : TControlOf<QLabel>(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TStaticText::mousePressEvent(QMouseEvent *event)
{
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TStaticText::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        Q_EMIT clicked();
}

TGroupBox::TGroupBox(QWidget *parent) : TControlOf<QGroupBox>(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

// A Windows group box: an etched frame with its caption set into the top line,
// eight pixels from the left.
void TGroupBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QFontMetrics fm(font());
    const int textTop = 0;
    const int lineY = fm.height() / 2;
    const QPalette pal = palette();
    const QRect frame = rect().adjusted(0, lineY, -1, -1);
    p.setPen(pal.color(QPalette::Dark));
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    p.setPen(pal.color(QPalette::Light));
    p.drawRect(frame.adjusted(1, 1, 0, 0));
    const QString caption = title();
    if (!caption.isEmpty()) {
        const int w = fm.horizontalAdvance(caption) + 4;
        const QRect textRect(8, textTop, w, fm.height());
        p.fillRect(textRect, pal.color(QPalette::Window));
        p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(textRect, Qt::AlignCenter, caption);
    }
}

#pragma once
// The application object and forms.
//
// A form is built from its Qt Designer description (uic's setupUi), then Loaded()
// reads what Qt's form files lack: dynamic properties (stdset="0" in the .ui; texts
// marked notr="true"), each by one helper, in this order:
//
// | property    | set on    | value                                | meaning |
// |-------------|-----------|--------------------------------------|-----------------------------------------------|
// | BorderStyle | the form  | "bsDialog" (or "bsSizeable")         | fixed size; a close button, no minimise
// or    | |             |           |                                      | maximise | | Left, Top   | the
// form  | whole numbers, screen pixels         | where the window opens (uic keeps only a      | | | | |
// top-level form's size)                        | | Position    | the form  | "poScreenCenter" (or
// "poDesigned")   | centred on the screen, over Left and Top      | | OnClick     | a control | a published
// method of the form       | the control's click runs it, its errors go to | |             |           | (a
// Q_SLOTS method taking nothing)    | the error box                                 | | ShortCut    | a
// control | a key sequence, e.g. "F1"            | the key clicks the control while its form is  | | | | |
// the active window and it is enabled           | | TabStop     | a control | bool | false: Tab passes it by;
// a click still        | |             |           |                                      | focuses it | |
// ParentColor | a control | bool                                 | true: its field is painted in its parent's
// | |             |           |                                      | colour | | Anchors     | a control |
// akLeft, akTop, akRight, akBottom,    | on resize it keeps its distances to those     | |             | |
// joined by "|"                        | edges of its parent; along an axis with       | |             | | |
// neither edge, its centre in proportion        |
//
// Anything else is an error when the form is created, as a handler the form
// lacks is: a dynamic property not in the table, one on the wrong kind of
// object, or a value not listed (a misspelt anchor). Every form is created by
// the tests, so a typo in a description fails the suite.

#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "vcl/SysUtils.h"

class QApplication;
class QEventLoop;

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget *Owner = nullptr);
    ~TForm() override;

    String Caption() const;
    void SetCaption(const String &Value);

    // Shows the form modally: no other window takes input until it closes.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult Value);

protected:
    // Reads the description's dynamic properties (the table above); the derived
    // constructor calls it after setupUi. A property or value it does not know,
    // or a handler the form does not have, is an error.
    void Loaded();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Anchored {
        QPointer<QWidget> control;
        bool left, top, right, bottom;
        QRect designed;   // geometry at load time
        QSize parentSize; // the parent's size at load time
    };

    struct DynamicProperty;
    static const DynamicProperty dynamicProperties[];
    void loadDynamicProperties(QWidget *target, bool ofForm);
    void loadBorderStyle(QWidget *form, const QVariant &value);
    void loadLeft(QWidget *form, const QVariant &value);
    void loadTop(QWidget *form, const QVariant &value);
    void loadPosition(QWidget *form, const QVariant &value);
    void loadOnClick(QWidget *control, const QVariant &value);
    void loadShortCut(QWidget *control, const QVariant &value);
    void loadTabStop(QWidget *control, const QVariant &value);
    void loadParentColor(QWidget *control, const QVariant &value);
    void loadAnchors(QWidget *control, const QVariant &value);
    void bindClick(QWidget *control, const QString &handler);
    void placeAnchored(QWidget *parent);

    std::vector<Anchored> anchored_;
    TModalResult modalResult_ = mrNone;
    QEventLoop *modalLoop_ = nullptr;
};

class TApplication {
public:
    TApplication();
    ~TApplication();

    // Creates the toolkit's application object; exits with a clear message when
    // there is no display to show windows on.
    void Initialize();

    // Creates a form; the first one created is the main form.
    template <class Form> void CreateForm(Form *&Reference)
    {
        Reference = new Form(nullptr);
        adopt(Reference);
    }

    // Shows the main form and runs the message loop until it is closed; then
    // frees the forms and the toolkit.
    void Run();
    // Frees the forms and the toolkit; for programs that never Run (the tests).
    // Under Wayland the process ends here, with `exitCode`: the toolkit's Wayland
    // client can hang for good in its own teardown.
    void Shutdown(int exitCode = 0);

    TForm *MainForm() const { return mainForm_; }
    const String &Title() const { return title_; }

    // The default report of an error raised during a command: a message box with
    // the error's text, the title as caption, the error icon and an OK button.
    void ShowException(const std::exception &E);
    void HandleException(std::exception_ptr E);

private:
    void adopt(TForm *form);

    std::unique_ptr<QApplication> app_;
    std::vector<QPointer<TForm>> forms_;
    TForm *mainForm_ = nullptr;
    String title_;
};

extern TApplication *Application;

namespace vcl {
// A command that runs longer than this shows the progress window.
constexpr int kDefaultProgressDelayMs = 500;
// Tests shorten the delay, to see the window with little work.
void SetProgressDelay(int Milliseconds);

// Runs `work` as a control's handler runs, as a command of `window`'s that does
// `what`: the busy cursor, the progress window past the delay, Cancel (which
// throws EAbort out of the work). An exception goes on to the caller. For code
// that starts a command other than by a control (the benchmarks).
void RunCommand(QWidget *window, const QString &what, const std::function<void()> &work);

// Sent when a command ends by an exception, before it is reported (or not, for
// EAbort): a control that the command left half-way puts itself back.
class TCommandEvents : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void failed();
};
TCommandEvents *commandEvents();

// The title a program gets from its executable's name: no folder, nothing from the
// first "." on, everything after the first character in lower case.
String TitleFromExeName(const String &Path);
// The text an error box shows for a message: a "." is added when the last
// character sorts after ".".
String ErrorBoxText(const String &Message);
} // namespace vcl

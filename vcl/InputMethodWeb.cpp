#include "vcl/InputMethodWeb.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTimer>
#include <QWidget>
#include <emscripten/emscripten.h>
#include <exception>

#include "vcl/ErrorBox.h"

// Where a widget takes text, the toolkit focuses a text input element of its own
// in the canvas, which raises a device's on-screen keyboard; but it reads only
// the key events that come through it. An input method's or an on-screen
// keyboard's text (a composition, a word picked from suggestions, a dictation)
// comes as the element's input events with no key behind them: here it is taken
// from the element as it is committed and given to the focused widget as an
// input method's commit, at its caret.

// clang-format off
EM_JS(void, catchCommittedText, (), {
    const take = (input) => {
        const text = input.value;
        input.value = "";
        if (text === "")
            return;
        // Text committed before the last went in follows it.
        const waiting = Module["zerkolCommitted"];
        Module["zerkolCommitted"] = waiting === undefined ? text : waiting + text;
        if (waiting === undefined)
            _zerkol_text_committed();
    };
    const ours = (target) => target instanceof HTMLInputElement && target.dataset.zerkolText !== undefined;
    // The toolkit puts its element inside the canvas, whose content a browser
    // never lays out: it takes the focus, but no input method's text. Beside the
    // canvas it does; its keys go on to the canvas, where the toolkit reads them.
    document.addEventListener("focusin", (event) => {
        const input = event.target;
        const canvas = input instanceof HTMLInputElement ? input.closest("canvas") : null;
        if (!canvas)
            return;
        if (input.dataset.zerkolText === undefined) {
            input.dataset.zerkolText = "";
            for (const type of ["keydown", "keyup"]) {
                input.addEventListener(type, (key) => {
                    if (!input.zerkolCanvas)
                        return;
                    const copy = new KeyboardEvent(key.type, {
                        key: key.key, code: key.code, location: key.location, repeat: key.repeat,
                        ctrlKey: key.ctrlKey, shiftKey: key.shiftKey, altKey: key.altKey, metaKey: key.metaKey,
                        keyCode: key.keyCode, charCode: key.charCode, which: key.which,
                        bubbles: true, cancelable: true,
                    });
                    input.zerkolCanvas.dispatchEvent(copy);
                    if (copy.defaultPrevented)
                        key.preventDefault();
                });
            }
        }
        input.zerkolCanvas = canvas;
        canvas.after(input);
        input.focus();
    }, true);
    document.addEventListener("input", (event) => {
        // A composition is taken once it ends.
        if (ours(event.target) && !event.isComposing)
            take(event.target);
    }, true);
    document.addEventListener("compositionend", (event) => {
        if (ours(event.target))
            take(event.target);
    }, true);
});

EM_JS(int, committedLength, (), {
    const text = Module["zerkolCommitted"];
    return typeof text == "string" ? text.length : 0;
});

// The first `length` units; what was committed since stays for a delivery of its own.
EM_JS(void, takeCommitted, (char16_t *to, int length), {
    const text = Module["zerkolCommitted"];
    for (let i = 0; i < length; ++i)
        HEAPU16[(to >> 1) + i] = text.charCodeAt(i);
    const rest = text.slice(length);
    if (rest === "") {
        delete Module["zerkolCommitted"];
    } else {
        Module["zerkolCommitted"] = rest;
        _zerkol_text_committed();
    }
});
EM_JS(void, dropCommitted, (), {
    delete Module["zerkolCommitted"];
});
// clang-format on

namespace {

// A commit is a few characters; a page's script can commit any amount, which
// goes in as a paste's text would not: past this, nothing goes in.
constexpr int kMostCommitted = 1 << 20;

void deliverCommitted()
{
    try {
        const int length = committedLength();
        if (length > kMostCommitted) {
            dropCommitted();
            QApplication::beep();
            return;
        }
        QString text(length, Qt::Uninitialized);
        takeCommitted(reinterpret_cast<char16_t *>(text.data()), length);
        QObject *focus = QApplication::focusObject();
        if (!focus || text.isEmpty())
            return;
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(focus, &commit);
    } catch (...) {
        vcl::HandleException(std::current_exception());
    }
}

} // namespace

// The page's script, when text was committed: it goes in from the event loop.
extern "C" EMSCRIPTEN_KEEPALIVE void zerkol_text_committed()
{
    QTimer::singleShot(0, qApp, deliverCommitted);
}

namespace vcl::display {

void SetUpInputMethod()
{
    catchCommittedText();
}

} // namespace vcl::display

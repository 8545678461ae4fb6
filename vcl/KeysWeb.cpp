#include "vcl/KeysWeb.h"

#include <emscripten/emscripten.h>

// A browser acts on some keys itself before or beside the page: F1 opens its
// help, Tab moves its focus, Space and the arrows scroll, Ctrl+A selects the
// document. The toolkit asks the browser to leave a key alone only once it has
// handled it, and a key that opens a modal window (F1, the About box) returns
// before that. So the keys the windows use are kept from the browser here, up
// front, while the focus is on the canvas or in it (the toolkit's text input and
// the page's accessible document live there); the program still gets each one.
// Copy, cut and paste stay the browser's: they raise the clipboard events the
// program reads and writes the clipboard through. WebKitGTK names Shift+Tab no
// key at all ("Unidentified", the Tab key's code): the program is handed it as
// the Tab it is.

namespace {

// clang-format off
EM_JS(void, keepKeysFromBrowser, (), {
    const plain = new Set(["F1", "Tab", " ", "Enter", "Escape", "ArrowUp", "ArrowDown", "ArrowLeft",
                           "ArrowRight", "Home", "End", "PageUp", "PageDown", "Backspace", "Delete"]);
    // By the key's place on the keyboard, so that Ctrl+Z is Ctrl+Z on any layout.
    const withControl = new Set(["KeyA", "KeyY", "KeyZ", "Home", "End", "ArrowLeft", "ArrowRight",
                                 "ArrowUp", "ArrowDown", "Backspace", "Delete"]);
    const canvas = () => (Module.qtContainerElements || [])[0] || document.querySelector("canvas");
    const retold = (event) => {
        if (event.key !== "Unidentified" || event.code !== "Tab" || event.zerkolRetold)
            return false;
        event.stopImmediatePropagation();
        event.preventDefault();
        const tab = new KeyboardEvent(event.type, {
            key: "Tab", code: "Tab", shiftKey: event.shiftKey, ctrlKey: event.ctrlKey, altKey: event.altKey,
            metaKey: event.metaKey, repeat: event.repeat, bubbles: true, cancelable: true, composed: true });
        tab.zerkolRetold = true;
        event.target.dispatchEvent(tab);
        return true;
    };
    addEventListener("keyup", retold, true);
    addEventListener("keydown", (event) => {
        if (retold(event))
            return;
        const control = (event.ctrlKey || event.metaKey) && !event.altKey;
        const ours = control ? withControl.has(event.code) : !event.altKey && plain.has(event.key);
        if (!ours)
            return;
        const target = event.target;
        const screen = canvas();
        if (target === document.body || (screen && (target === screen || screen.contains(target))))
            event.preventDefault();
    }, true);
});
// clang-format on

} // namespace

namespace vcl::display {

void KeepKeys()
{
    keepKeysFromBrowser();
}

} // namespace vcl::display

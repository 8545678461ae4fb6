// The list by touch, as the fields are: a tap raises the device's keyboard (a
// text input element takes the page's focus), and an input method's text goes
// into the list at the caret; many fingers at once leave the console clean.
// Called by page-test.mjs with its helpers, on a running page with a list.

// Text as an input method commits it, where the driver cannot: into the
// focused element, with no key behind it.
function commit(page, text, composing) {
  return page.evaluate((t, c) => {
    const input = document.activeElement;
    if (c)
      input.dispatchEvent(new CompositionEvent("compositionstart", { data: "", bubbles: true }));
    input.value += t;
    input.dispatchEvent(new InputEvent("input", { data: t, isComposing: c, bubbles: true,
                                                  inputType: c ? "insertCompositionText" : "insertText" }));
    if (c)
      input.dispatchEvent(new CompositionEvent("compositionend", { data: t, bubbles: true }));
  }, text, composing);
}

export async function listByTouch({ page, step, check, shot, windows, until, find, byName, pressControl, listedValues,
                                    centre }) {
  if (!(await page.evaluate(() => "ontouchstart" in window && navigator.maxTouchPoints > 0))) {
    console.log("  skipped: the list by touch (this engine has no touch events here; its taps come as a mouse)");
    return;
  }
  await step("A tap on the list raises the keyboard, and an input method's text goes in at the caret", async () => {
    // The list once kept the canvas focused: no keyboard came up, and no input
    // method's text reached it.
    const before = listedValues(await windows());
    await pressControl("Memo1", "tap");
    await until((t) => find(t, byName("Memo1"))?.focused, "the list to take the focus", 5000);
    const keyboard = await page.evaluate(() => document.activeElement?.tagName === "INPUT");
    check(keyboard, "the page's focus is on a text input, which raises a device's on-screen keyboard");
    await page.chord("Control", "End");
    await (page.insertText ? page.insertText("4242") : commit(page, "4242", false));
    // Straight after: it once dropped a composition that came while the text
    // before it was still on its way in.
    await commit(page, "1; ", true);
    // Until both commits are in, the last line is no value yet.
    const tree = await until((t) => { try { return listedValues(t).length === before.length + 1 ? t : undefined; }
                                      catch { return undefined; } }, "the committed text in the list", 5000);
    check(listedValues(tree).at(-1) === 42421, `the text went in at the caret (${listedValues(tree).at(-1)})`);
    await shot("input-method-text");
  });

  if (page.touches) {
    await step("Many fingers at once leave the console clean", async () => {
      // The toolkit warned of each point that landed beside the window.
      const memo = find(await windows(), byName("Memo1"));
      const { x, y } = await centre(memo);
      const before = page.console.length;
      await page.touches([[x, y], [x + 30, y + 10], [5, 5], [1000, 700], [500, 10]]);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const warnings = page.console.slice(before).filter((line) => /qt\.pointer/.test(line));
      check(warnings.length === 0, `no toolkit warnings${warnings.length ? ": " + warnings[0] : ""}`);
    });
  }
}

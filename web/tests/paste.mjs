// Pasting in the page, in every engine: Ctrl+V with text on the clipboard goes
// into the list and into a field, as on the desktop; a large paste is a command
// with the progress window and Cancel, and nothing it does escapes into the
// page's script. Called by page-test.mjs with its helpers, on a running page.
import { spawn } from "node:child_process";
import { watchFrames } from "./frames.mjs";

// The clipboard holds `text`: written by the page where the engine lets a page
// write it, else held by an X client on the test's display, as another program
// on the desktop would.
async function onClipboard(page, text) {
  const written = await page.evaluate((t) => navigator.clipboard.writeText(t).then(() => true, () => false), text);
  if (written)
    return () => {};
  const owner = spawn("xclip", ["-selection", "clipboard", "-i", "-quiet"], { stdio: ["pipe", "ignore", "ignore"] });
  owner.stdin.end(text);
  await new Promise((resolve) => setTimeout(resolve, 300));
  return () => owner.kill();
}

// A paste event as a page's script makes one, `units` UTF-16 units of lines.
function pasteEvent(page, units, line = "123456789; \n") {
  return page.evaluate((n, line) => {
    const data = new DataTransfer();
    data.setData("text/plain", line.repeat(Math.ceil(n / line.length)));
    const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true });
    if (!event.clipboardData)
      return false;
    document.getElementById("canvas").dispatchEvent(event);
    return true;
  }, units, line);
}

// Whether a page's script can make a paste event whose text a listener reads
// (Firefox hands it none), tried on an element outside the page.
const scriptsPaste = (page) => page.evaluate(() => {
  const data = new DataTransfer();
  data.setData("text/plain", "x");
  const probe = document.createElement("div");
  let read = "";
  probe.addEventListener("paste", (event) => { read = event.clipboardData?.getData("text/plain") ?? ""; });
  probe.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data }));
  return read === "x";
});

export async function pasteEverywhere({ engine, page, step, check, shot, windows, until, find, byName, pressControl,
                                        typeInto, listedValues, problems }) {
  await step("Ctrl+V pastes into the list and into a field", async () => {
    // In one engine the browser's paste event came with the text, and nothing
    // was pasted, nor said.
    await typeInto("SpinEdit1", "12");
    await pressControl("Button1");
    await until((t) => listedValues(t).length === 12, "a list of 12");
    let release = await onClipboard(page, "4321; \n");
    await pressControl("Memo1");
    await until((t) => find(t, byName("Memo1"))?.focused, "the list to take the focus", 5000);
    await page.chord("Control", "Home");
    await page.chord("Control", "v");
    const tree = await until((t) => (listedValues(t).length === 13 ? t : undefined), "the pasted line", 5000);
    check(listedValues(tree)[0] === 4321, `the list takes the clipboard's line at the caret (${listedValues(tree)[0]})`);
    release();
    release = await onClipboard(page, "77");
    await pressControl("SpinEdit2");
    await until((t) => { const f = find(t, byName("SpinEdit2")); return f && find([f], (n) => n.focused); },
                "the field to take the focus", 5000);
    await page.chord("Control", "a");
    await page.chord("Control", "v");
    await until((t) => find(t, byName("SpinEdit2")).value === "77", "the pasted value", 5000);
    check(true, "the field takes the clipboard's text");
    release();
    await typeInto("SpinEdit2", "255");
    await shot("pasted");
  });

  // WebKitGTK's paste events made by a script carry no text the page can read
  // (a field took "0"), nor do Firefox's, and neither driver makes a trusted
  // paste of a size of our choosing.
  if (engine === "webkit" || !(await scriptsPaste(page))) {
    console.log("  skipped: large pastes (a page's script cannot make a paste event with text in this engine)");
    return;
  }
  await step("A field takes no more of a large paste than it keeps", async () => {
    // The toolkit made one string of all of it first, outside any command.
    await pressControl("SpinEdit1");
    await until((t) => { const f = find(t, byName("SpinEdit1")); return f && find([f], (n) => n.focused); },
                "the field to take the focus", 5000);
    await page.chord("Control", "a");
    await pasteEvent(page, 20 * 1048576, "1234567890");
    // Its text, not its value: so many digits are no whole number, and read as 0.
    const field = await until((t) => { const f = find(t, byName("SpinEdit1")); return f.text !== "200" && f; },
                              "the field to change", 10000);
    const text = field.text ?? "";
    const left = await problems();
    check(text !== "" && "1234567890".repeat(103).startsWith(text) && left.length === 0,
          `the field keeps what fits, at once (${text.length} characters: ${text.slice(0, 20)}…)${left.length ? ": " + left.join("; ") : ""}`);
    await shot("field-pasted");
    await typeInto("SpinEdit1", "200");
  });

  await step("A large paste is a command: the progress window, and Cancel keeps the list", async () => {
    const shown = listedValues(await windows());
    const length = find(await windows(), byName("Memo1")).length;
    await pressControl("Memo1");
    // Once a 500 MB paste's exception escaped into the page's script, and its
    // memory stayed taken; a 100 MB paste went 2.2 s without a frame.
    const frames = await watchFrames(page);
    await pasteEvent(page, 100 * 1048576);
    const seen = await until((t) => t.find((w) => w.objectName === "progress") ??
                                    (t.some((w) => w.modal) ? undefined : find(t, byName("Memo1")).length > length + 1000 && t),
                             "the paste's progress window", 20000);
    if (!Array.isArray(seen)) {
      check(find([seen], byName("what"))?.name.trim() !== "", "the progress window shows for the paste");
      await shot("paste-progress");
    } else {
      // An engine that reads it all within the progress window's delay.
      console.log("  skipped: Cancel of a large paste (it ended before the progress window's delay)");
      const longest = await frames();
      check(longest < 2000, `the page drew a frame at least every 2 s (longest gap ${longest} ms)`);
      return;
    }
    const cancel = find(await windows(), byName("cancel"));
    if (!cancel) {
      // Read, it went on into the list, which takes it outside the command.
      console.log("  skipped: Cancel of a large paste (its progress window had closed when the test pressed it)");
      await until((t) => (t.some((w) => w.modal) ? undefined : t), "the paste to end", 60000);
      const longest = await frames();
      check(longest < 2000, `the page drew a frame at least every 2 s (longest gap ${longest} ms)`);
      return;
    }
    await pressControl("cancel");
    const tree = await until((t) => (t.some((win) => win.objectName === "progress") ? undefined : t), "the paste to stop", 20000);
    check(!tree.some((win) => win.modal), "Cancel is silent");
    check(listedValues(tree).join() === shown.join(), "the list is as it was");
    const longest = await frames();
    check(longest < 2000, `the page drew a frame at least every 2 s (longest gap ${longest} ms)`);
    const left = await problems();
    check(left.length === 0, `nothing escaped into the page${left.length ? ": " + left.join("; ") : ""}`);
  });
}

// The page as a screen reader reads it, in each engine: Chromium's accessibility
// tree through its DevTools protocol, Firefox's and WebKit's through AT-SPI, the
// bus Orca reads them from (atspi_tree.py). The page is worked by keys alone, as a
// blind student works it: the controls by role and name, the focus following
// Tab, values after a change, what Fill and Find announce in the live region, the About box
// and an error box as dialogs, and a long list kept to a few screens of lines.
//
// The session bus and the accessibility bus are started here, when the module is
// loaded, before any browser: a container has neither until a test starts them.
import { execFile, execFileSync, spawn } from "node:child_process";
import { promisify } from "node:util";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const run = promisify(execFile);

async function startBuses() {
  const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  const address = await new Promise((resolve, reject) => {
    let out = "";
    daemon.stdout.setEncoding("utf8").on("data", (chunk) => {
      out += chunk;
      if (out.includes("\n"))
        resolve(out.split("\n")[0].trim());
    });
    daemon.on("error", reject);
    daemon.on("exit", () => reject(new Error("dbus-daemon left")));
  });
  process.env.DBUS_SESSION_BUS_ADDRESS = address;
  const launcher = spawn("/usr/libexec/at-spi-bus-launcher", ["--launch-immediately"], { stdio: "ignore" });
  process.on("exit", () => {
    launcher.kill();
    daemon.kill();
  });
  for (let i = 0; i < 100; ++i) {
    try {
      execFileSync("gdbus", ["call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                             "--method", "org.a11y.Bus.GetAddress"], { stdio: "ignore" });
      break;
    } catch {
      await sleep(100);
    }
  }
  // A screen reader is running, as far as the browsers can tell.
  process.env.GNOME_ACCESSIBILITY = "1";
  execFileSync("gdbus", ["call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                         "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"],
               { stdio: "ignore" });
}
await startBuses();

// One shape for every engine's tree: role, name, description, value, focused,
// disabled, modal, live and children, with what a reader skips left out.
const atspiRoles = {
  "document web": "document", embedded: "application", entry: "textbox", "spin button": "spinbutton",
  "push button": "button", panel: "group", dialog: "dialog", alert: "alertdialog", "static": "StaticText",
};

function fromChromium(nodes) {
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const property = (n, name) => n.properties?.find((p) => p.name === name)?.value.value;
  const build = (n) => {
    const children = (n.childIds ?? []).flatMap((id) => {
      const child = byId.get(id);
      if (!child)
        return [];
      const built = build(child);
      return child.ignored ? built.children : [built];
    });
    const role = n.role?.value === "RootWebArea" ? "document" : n.role?.value;
    return {
      role, name: n.name?.value ?? "", description: n.description?.value ?? "",
      value: n.value?.value === undefined ? undefined : String(n.value.value),
      min: property(n, "valuemin"), max: property(n, "valuemax"),
      focused: !!property(n, "focused"), disabled: !!property(n, "disabled"), modal: !!property(n, "modal"),
      live: property(n, "live"), children,
    };
  };
  return build(nodes[0]);
}

function fromAtspi(n) {
  const value = n.value !== undefined ? String(n.value) : n.text?.replace(/\ufffc/g, "");
  return {
    // An alert dialog is a dialog to the bus, told apart by its ARIA role.
    role: n.xmlRoles === "alertdialog" ? "alertdialog" : atspiRoles[n.role] ?? n.role, name: n.name, description: n.description,
    value: value === "" && n.role !== "entry" ? undefined : value, min: n.min, max: n.max,
    focused: n.states.includes("focused"), disabled: !n.states.includes("sensitive"),
    modal: n.states.includes("modal"), live: n.live, children: n.children.map(fromAtspi),
  };
}

function* walk(node) {
  yield node;
  for (const child of node.children)
    yield* walk(child);
}
const findNode = (tree, predicate) => [...walk(tree)].find(predicate);
const named = (role, name) => (n) => n.role === role && n.name === name;
const focusedNode = (tree) => [...walk(tree)].filter((n) => n.focused && n.role !== "document").pop();
const describeNode = (n) => (n ? `${n.role} «${n.name}»${n.value !== undefined ? ` = ${JSON.stringify(n.value.slice(0, 40))}` : ""}` : "none");
// What the polite live region holds (its text, or its text's pieces).
const liveText = (tree) => {
  const region = [...walk(tree)].find((n) => n.live === "polite");
  return region ? (region.value ?? region.children.map((c) => c.name).join("")).trim() : "";
};
const lines = (text) => (text ?? "").split("\n").filter((line) => line.trim() !== "");

export async function accessibilityChecks({ engine, page, step, check, load, shot }) {
  async function read() {
    if (engine === "chromium")
      return fromChromium(await page.axTree());
    // A tree that changes while it is walked (a box closing) is read again.
    for (let attempt = 1; ; ++attempt) {
      try {
        const { stdout } = await run("/usr/bin/python3", [new URL("atspi_tree.py", import.meta.url).pathname, "Зерколь", "10"],
                                     { encoding: "utf8", maxBuffer: 1 << 26 });
        return fromAtspi(JSON.parse(stdout));
      } catch (error) {
        if (attempt === 3)
          throw error;
        await sleep(200);
      }
    }
  }
  async function until(test, what, timeout = 5000) {
    const start = Date.now();
    for (;;) {
      const tree = await read();
      const result = test(tree);
      if (result)
        return tree;
      if (Date.now() - start > timeout)
        throw new Error(`timed out waiting for ${what} (focused: ${describeNode(focusedNode(tree))})`);
      await sleep(100);
    }
  }
  // The list's lines as the page's document holds them, once it holds more than `least`.
  async function listInPage(least, timeout = 5000) {
    const start = Date.now();
    for (;;) {
      const text = await page.evaluate(() => document.querySelector("#zerkol-a11y textarea")?.value ?? "");
      if (lines(text).length >= least)
        return text;
      if (Date.now() - start > timeout)
        throw new Error(`timed out waiting for ${least} lines in the list`);
      await sleep(100);
    }
  }
  const report = (label, tree) =>
    console.log(`  ${engine} tree ${label}: ${[...walk(tree)].length} nodes, focused: ${describeNode(focusedNode(tree))}`);
  const focusedIs = (role, name) => (t) => { const f = focusedNode(t); return f && f.role === role && f.name === name; };
  // Tab until the focus is on the control (a few steps at most).
  async function tabTo(role, name) {
    for (let i = 0; i < 8; ++i) {
      if (focusedIs(role, name)(await read()))
        return;
      await page.key("Tab");
      await sleep(150);
    }
    throw new Error(`Tab never reached ${role} «${name}»`);
  }

  await step("The page's accessible document: the controls by role and name", async () => {
    await load();
    const tree = await until((t) => focusedIs("textbox", "Список значений")(t), "the window in the document, its list focused", 10000);
    report("at start", tree);
    const app = findNode(tree, named("application", "Зерколь"));
    check(app !== undefined, "the window is an application named «Зерколь»");
    const count = findNode(app, named("spinbutton", "Число элементов:"));
    check(count?.value === "200" && count.min !== undefined && count.max !== undefined,
          `the count is a spin button with its label, value and range (${describeNode(count)}, ${count?.min}…${count?.max})`);
    check(findNode(app, named("spinbutton", "Максимум:"))?.value === "255", "the bound is a spin button of 255");
    check(findNode(app, named("textbox", "Список значений")) !== undefined, "the list is a text box named by its label");
    const fill = findNode(app, named("button", "Заполнить поток"));
    const find = findNode(app, named("button", "Найти минимум и максимум"));
    check(fill && !fill.disabled && find?.disabled, "Fill is an enabled button, Find a disabled one");
    check(findNode(app, named("group", "Исходные данные")) && findNode(app, named("group", "Результаты")),
          "the group boxes are named groups");
    const results = ["Минимум:", "Позиция минимума", "Максимум:", "Позиция максимума"].filter((name) => findNode(app, named("textbox", name)));
    check(results.length === 4, `the four results are there by name (${results.join(", ")})`);
    check(focusedIs("textbox", "Список значений")(tree), "the list has the focus, as in the window");
    check([...walk(tree)].some((n) => n.live === "polite"), "the page has a polite live region for announcements");
  });

  let listed = [];
  await step("The focus follows Tab, and values reach the document as they change", async () => {
    await page.key("Tab");
    let tree = await until(focusedIs("spinbutton", "Число элементов:"), "Tab to the count");
    report("after Tab", tree);
    check(true, "Tab: the count has the focus");
    await page.key("Tab");
    await until(focusedIs("spinbutton", "Максимум:"), "Tab to the bound");
    await page.key("Tab");
    await until(focusedIs("button", "Заполнить поток"), "Tab to Fill");
    await page.chord("Shift", "Tab");
    await page.chord("Shift", "Tab");
    await until(focusedIs("spinbutton", "Число элементов:"), "Shift+Tab back to the count");
    check(true, "Tab and Shift+Tab take the focus field by field to Fill and back");
    // How long a change takes to reach the document, as the page sees it.
    await page.evaluate(() => {
      window.zerkolMirrorDelays = [];
      let pressed;
      addEventListener("keydown", () => { pressed = performance.now(); }, true);
      new MutationObserver(() => {
        if (pressed !== undefined) {
          window.zerkolMirrorDelays.push(performance.now() - pressed);
          pressed = undefined;
        }
      }).observe(document.getElementById("zerkol-a11y"), { subtree: true, attributes: true, characterData: true, childList: true });
    });
    await page.key("ArrowUp");
    await until((t) => findNode(t, named("spinbutton", "Число элементов:"))?.value === "201", "the count to read 201");
    check(true, "Up: the count reads 201");
    await page.chord("Control", "a");
    await page.type("20");
    await until((t) => findNode(t, named("spinbutton", "Число элементов:"))?.value === "20", "the count to read 20");
    check(true, "typed 20: the count reads 20");
    const delays = await page.evaluate(() => window.zerkolMirrorDelays);
    console.log(`  ${engine}: a key to the document's change: ${delays.map((d) => d.toFixed(1)).join(", ")} ms`);
    await tabTo("button", "Заполнить поток");
    await page.key("Space");
    tree = await until((t) => engine === "webkit" || lines(findNode(t, named("textbox", "Список значений"))?.value).length === 20,
                       "20 lines in the list");
    // WebKitGTK gives the bus no text of a text area in a canvas (it has no
    // layout there): its lines are read from the document itself.
    const list = engine === "webkit" ? await listInPage(20) : findNode(tree, named("textbox", "Список значений")).value;
    tree = await read();
    listed = lines(list).map((line) => Number.parseInt(line, 10));
    check(listed.length === 20, `Fill: the list holds the 20 values (${listed.slice(0, 4).join(", ")}…)`);
    check(!findNode(tree, named("button", "Найти минимум и максимум")).disabled, "Find is enabled after Fill");
    tree = await until((t) => /Список значений, строк: 20\./.test(liveText(t)), "Fill's announcement in the live region");
    check(true, `Fill: the live region says «${liveText(tree)}»`);
    await tabTo("button", "Найти минимум и максимум");
    await page.key("Space");
    const min = String(Math.min(...listed));
    const max = String(Math.max(...listed));
    if (engine === "webkit") {
      // Nor of a text box: the results are there by name, but their values
      // reach no reader in this engine (the live region's words do).
      tree = await until((t) => /^Результаты: Минимум: \d+/.test(liveText(t)), "Find's announcement in the live region");
      check(true, `Find: the live region says «${liveText(tree)}»`);
      report("after Find", tree);
      console.log("  skipped: the results' values (WebKitGTK gives the bus no text of a text box in a canvas)");
      return;
    }
    tree = await until((t) => findNode(t, named("textbox", "Минимум:"))?.value === min, "the minimum in the results");
    report("after Find", tree);
    const said = `Результаты: Минимум: ${min}, Позиция минимума: ${4 * listed.indexOf(Number(min))}, ` +
                 `Максимум: ${max}, Позиция максимума: ${4 * listed.indexOf(Number(max))}.`;
    tree = await until((t) => liveText(t).includes(said), "Find's announcement in the live region");
    check(true, `Find: the live region says «${liveText(tree)}»`);
    const shown = ["Минимум:", "Позиция минимума", "Максимум:", "Позиция максимума"].map((name) => findNode(tree, named("textbox", name))?.value);
    const expected = [min, String(4 * listed.indexOf(Number(min))), max, String(4 * listed.indexOf(Number(max)))];
    check(JSON.stringify(shown) === JSON.stringify(expected), `Find: the results read ${shown.join(" ")} (${expected.join(" ")})`);
    // Swap exchanges the two and finds them anew: the results said again.
    const swapped = [...listed];
    const [minAt, maxAt] = [listed.indexOf(Number(min)), listed.indexOf(Number(max))];
    [swapped[minAt], swapped[maxAt]] = [swapped[maxAt], swapped[minAt]];
    const again = `Результаты: Минимум: ${min}, Позиция минимума: ${4 * swapped.indexOf(Number(min))}, ` +
                  `Максимум: ${max}, Позиция максимума: ${4 * swapped.indexOf(Number(max))}.`;
    await page.chord("Shift", "Tab");
    await until(focusedIs("button", "Поменять местами"), "Shift+Tab to Swap");
    await page.key("Space");
    tree = await until((t) => liveText(t).includes(again), "Swap's announcement in the live region");
    check(true, `Swap: the live region says «${liveText(tree)}»`);
    await shot("accessible-found");
  });

  await step("F1 opens the About box as a modal dialog described by its text", async () => {
    await page.evaluate(() => {
      window.zerkolKept = [];
      addEventListener("keydown", (e) => window.zerkolKept.push(`${e.key}:${e.defaultPrevented}`));
    });
    await page.key("F1");
    const tree = await until((t) => findNode(t, named("dialog", "О программе")), "the About box");
    const box = findNode(tree, named("dialog", "О программе"));
    // WebKit gives the bus no modal state (it keeps the window behind out instead).
    check(box.modal || engine === "webkit", "the About box is a modal dialog");
    check(/Зерколь/.test(box.description) && /Задание/.test(box.description), `it is described by its text (${box.description.slice(0, 50)}…)`);
    report("with the About box", await until(focusedIs("button", "OK"), "the focus in the box"));
    check(true, "its OK button has the focus");
    // A moment after the focus is in the box.
    await until((t) => !findNode(t, named("spinbutton", "Число элементов:")), "the window behind the box to go out of reach");
    check(true, "the window behind it is out of the readers' reach");
    check(findNode(findNode(tree, named("application", "Зерколь")), named("dialog", "О программе")) !== undefined,
          "the box is part of the application, whose keys a reader passes through");
    const kept = await page.evaluate(() => window.zerkolKept);
    check(kept.includes("F1:true"), `F1 is kept from the browser (${kept.join(" ")})`);
    await shot("accessible-about");
    await page.key("Enter");
    await until((t) => !findNode(t, named("dialog", "О программе")) && findNode(t, named("spinbutton", "Число элементов:")) &&
                       findNode(t, (n) => n.role === "application" && findNode(n, (c) => c.focused)),
                "the About box to close");
    check(true, "Enter closes it and the focus is back in the window");
  });

  await step("An error box is an alert dialog", async () => {
    await page.chord("Shift", "Tab");
    for (let i = 0; i < 8 && !focusedIs("spinbutton", "Число элементов:")(await read()); ++i) {
      await page.chord("Shift", "Tab");
      await sleep(150);
    }
    await page.chord("Control", "a");
    await page.type("-5");
    await tabTo("button", "Заполнить поток");
    await page.key("Space");
    const tree = await until((t) => findNode(t, (n) => n.role === "alertdialog"), "the error box");
    const box = findNode(tree, (n) => n.role === "alertdialog");
    check(box.modal || engine !== "chromium", `the box is an alert dialog (${box.name})`);
    check(box.description.trim() !== "", `described by its message (${box.description.slice(0, 60)})`);
    await page.key("Enter");
    await until((t) => !findNode(t, (n) => n.role === "alertdialog"), "the box to close");
  });

  await step("A long list: the document holds a few screens of its lines", async () => {
    for (let i = 0; i < 8 && !focusedIs("spinbutton", "Число элементов:")(await read()); ++i) {
      await page.chord("Shift", "Tab");
      await sleep(150);
    }
    await page.chord("Control", "a");
    await page.type("100000");
    await tabTo("button", "Заполнить поток");
    await page.key("Space");
    // Waited for in the page: WebKitGTK's web process has died under a reader
    // walking its tree while this list came in.
    const list = await listInPage(21, 20000);
    const tree = await read();
    const held = lines(engine === "webkit" ? list : findNode(tree, named("textbox", "Список значений")).value).length;
    report("with 100000 values", tree);
    check(held <= 130, `of 100000 values the document holds ${held} lines`);
    // The lines follow the caret: at the list's end, the document holds its last lines.
    for (let i = 0; i < 8 && !focusedIs("textbox", "Список значений")(await read()); ++i) {
      await page.chord("Shift", "Tab");
      await sleep(150);
    }
    await page.chord("Control", "End");
    const shown = await page.evaluate(() => {
      const module = qtLoader.module();
      const find = (n) => (n.objectName === "Memo1" ? n : n.children.map(find).find(Boolean));
      return find(JSON.parse(module.UTF8ToString(module._zerkol_accessible_tree()))[0]).text;
    });
    const tail = lines(shown).slice(-3).join("\n");
    const start = Date.now();
    let mirrored;
    for (;;) {
      mirrored = engine === "webkit" ? await listInPage(1) : findNode(await read(), named("textbox", "Список значений")).value;
      if (lines(mirrored).slice(-3).join("\n") === tail || Date.now() - start > 5000)
        break;
      await sleep(100);
    }
    check(lines(mirrored).slice(-3).join("\n") === tail && lines(mirrored).length <= 130,
          `Ctrl+End: the document holds the list's last ${lines(mirrored).length} lines (…${lines(mirrored).slice(-1)[0]})`);
    const caret = await page.evaluate(() => {
      const area = document.querySelector("#zerkol-a11y textarea");
      return [area.selectionStart, area.value.length];
    });
    check(caret[0] === caret[1], `its caret is at their end, as the list's is (${caret[0]} of ${caret[1]})`);
  });

  // The checks after these start from a fresh page.
  await load();
}

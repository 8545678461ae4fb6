// The real page in each browser engine a class brings: Chromium (headless),
// Firefox ESR and WebKitGTK (Safari's engine) on the test's own display. One list
// of checks for all three, driven as a person would: mouse clicks, finger taps and
// typed keys on the canvas, while the window's contents are read back through the
// page's accessible tree (Module._zerkol_accessible_tree, see PageProbe.cpp). Then
// the page once more with the server cut, from what its service worker kept, and
// a new build taking the old one's place. Each engine's screenshots land in
// <site>/screenshots/<engine>/, its console in console.txt beside them.
//   node web/page-test.mjs build-web [chromium firefox webkit]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { serve } from "./test/server.mjs";
import * as puppeteerDriver from "./test/puppeteer.mjs";
import * as webdriver from "./test/webdriver.mjs";
import { fitChecks } from "./tests/fit.mjs";
import { hostAnswersBadly } from "./tests/offline.mjs";
import { pasteEverywhere } from "./tests/paste.mjs";
import { watchFrames } from "./tests/frames.mjs";
import { listByTouch } from "./tests/touchtext.mjs";
import { accessibilityChecks } from "./tests/accessibility.mjs";

const site = path.resolve(process.argv[2] ?? "build-web");
const engines = process.argv.length > 3 ? process.argv.slice(3) : ["chromium", "firefox", "webkit"];
const shotsRoot = path.join(site, "screenshots");
fs.rmSync(shotsRoot, { recursive: true, force: true });

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let passed = 0;
let failed = 0;

function check(condition, what) {
  if (condition) {
    passed += 1;
    console.log(`  ok: ${what}`);
  } else {
    failed += 1;
    console.log(`  FAILED: ${what}`);
  }
  return condition;
}

function find(nodes, predicate) {
  for (const node of nodes) {
    if (predicate(node))
      return node;
    const inner = find(node.children, predicate);
    if (inner)
      return inner;
  }
  return undefined;
}

const byName = (objectName) => (node) => node.objectName === objectName;
const mainWindow = (tree) => tree.find((w) => w.objectName === "Form1");
const modal = (tree) => tree.find((w) => w.modal);
const errorBox = (tree) => tree.find((w) => w.modal && w.role === "AlertMessage");

function listedValues(tree) {
  const memo = find(tree, byName("Memo1"));
  return memo.text
    .split("\n")
    .filter((line) => line !== "")
    .map((line) => {
      if (!/^-?\d+; $/.test(line))
        throw new Error(`listed line ${JSON.stringify(line)} is no value`);
      return Number.parseInt(line, 10);
    });
}

function labels(tree) {
  return ["Label1", "Label2", "Label3", "Label4"].map((name) => find(tree, byName(name)).value ?? "");
}

// What Find must show for a list: the first minimum and maximum, and their byte offsets.
function expectedLabels(values) {
  const min = Math.min(...values);
  const max = Math.max(...values);
  return [String(min), String(4 * values.indexOf(min)), String(max), String(4 * values.indexOf(max))];
}

// One engine's run: the page, its checks by mouse, keyboard and touch, and the
// visits after it.
async function run(engine, server) {
  const shots = path.join(shotsRoot, engine);
  fs.mkdirSync(shots, { recursive: true });
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `zerkol-${engine}-`));
  const page = engine === "webkit" ? await webdriver.open() : await puppeteerDriver.open(engine, profile);
  console.log(`${engine} (${page.version})`);
  let stepNumber = 0;

  async function shot(name) {
    stepNumber += 1;
    await sleep(200); // let the next animation frame draw the change
    await page.screenshot(path.join(shots, `${String(stepNumber).padStart(2, "0")}-${name}.png`));
  }

  async function step(name, body) {
    console.log(`${engine}: ${name}`);
    try {
      await body();
    } catch (error) {
      check(false, `${name}: ${error.message}`);
      await shot(`${name.toLowerCase().replace(/[^a-z]+/g, "-")}-failed`).catch(() => {});
    }
  }

  // The page's windows as a screen reader reads them.
  async function windows() {
    return JSON.parse(await page.evaluate(() => {
      const module = qtLoader.module();
      return module.UTF8ToString(module._zerkol_accessible_tree());
    }));
  }

  // Waits until the windows satisfy `test` (which returns a value or undefined).
  async function until(test, what, timeout = 20000) {
    const start = Date.now();
    for (;;) {
      const result = test(await windows());
      if (result !== undefined && result !== false)
        return result;
      if (Date.now() - start > timeout)
        throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  }

  const state = () => page.evaluate(() => document.body.dataset.state);

  async function load(url) {
    await page.goto(url);
    const start = Date.now();
    while (!["running", "failed", "exited"].includes(await state())) {
      if (Date.now() - start > 120000)
        throw new Error("the page did not start in two minutes");
      await sleep(50);
    }
  }

  // Where a control is on the page: the canvas's place plus the control's on it.
  async function centre(node) {
    const origin = await page.evaluate(() => {
      const box = document.getElementById("canvas").getBoundingClientRect();
      return { x: box.x, y: box.y };
    });
    const [x, y, w, h] = node.rect;
    return { x: origin.x + x + w / 2, y: origin.y + y + h / 2 };
  }

  async function press(node, how = "click") {
    const { x, y } = await centre(node);
    await (how === "tap" ? page.tap(x, y) : page.click(x, y));
  }

  async function pressControl(objectName, how = "click") {
    const node = find(await windows(), byName(objectName));
    if (!node)
      throw new Error(`no control ${objectName} on the page`);
    await press(node, how);
  }

  // The field's text replaced by typing, as a person does it.
  async function typeInto(objectName, text, how = "click") {
    await until((t) => mainWindow(t)?.active, "the main window to take the keys");
    await pressControl(objectName, how);
    await until((t) => { const f = find(t, byName(objectName)); return f && find([f], (n) => n.focused); },
                `${objectName} to take the focus`, 5000);
    await page.chord("Control", "a");
    await page.type(text);
    const field = find(await windows(), byName(objectName));
    if (field.value !== text)
      throw new Error(`${objectName} shows ${JSON.stringify(field.value)} after typing ${JSON.stringify(text)}`);
  }

  const problems = () => page.evaluate(() => window.zerkolProbe.problems);

  try {
    await step("The page loads", async () => {
      await load(server.url);
      check((await state()) === "running", "the program runs in the page");
      check((await page.title()) === "Зерколь", "the page's title is the program's");
      check(await page.evaluate(() => document.querySelector("link[rel=icon]").href.endsWith("zerkol.svg")),
            "the favicon is the program's icon");
      const tree = await until((t) => mainWindow(t), "the main window");
      check(tree.name === "Зерколь", "the main window's title is «Зерколь»");
      check(find([tree], byName("Button3")).disabled, "Find is disabled before the first fill");
      await shot("loaded");
    });

    await accessibilityChecks({ engine, page, step, check, shot, load: () => load(server.url) });

    let filled = [];
    await step("Fill with the defaults lists 200 values", async () => {
      await pressControl("Button1");
      const tree = await until((t) => { const v = listedValues(t); return v.length ? t : undefined; }, "the list");
      filled = listedValues(tree);
      check(filled.length === 200, `200 values listed (${filled.length})`);
      check(filled.every((v) => v >= 0 && v < 255), "every value lies in [0, 255)");
      check(!find(tree, byName("Button3")).disabled, "Find is enabled after the fill");
      check(find(tree, byName("Button2")).disabled, "Swap waits for Find");
      await shot("filled");
    });

    let found = [];
    await step("Find shows the first minimum and maximum with their byte offsets", async () => {
      await pressControl("Button3");
      const tree = await until((t) => (labels(t)[0] !== "" ? t : undefined), "the results");
      found = labels(tree);
      check(JSON.stringify(found) === JSON.stringify(expectedLabels(filled)),
            `results ${found.join(" ")} match the list (${expectedLabels(filled).join(" ")})`);
      check(!find(tree, byName("Button2")).disabled, "Swap is enabled after Find");
      await shot("found");
    });

    await step("Swap exchanges the minimum and the maximum", async () => {
      await pressControl("Button2");
      const expected = [...filled];
      const minAt = Number(found[1]) / 4;
      const maxAt = Number(found[3]) / 4;
      [expected[minAt], expected[maxAt]] = [expected[maxAt], expected[minAt]];
      const tree = await until((t) => (listedValues(t).join() === expected.join() ? t : undefined),
                               "the swapped list", 10000);
      check(true, `values at offsets ${found[1]} and ${found[3]} exchanged, the rest unchanged`);
      const shown = labels(tree);
      check(JSON.stringify(shown) === JSON.stringify(expectedLabels(expected)),
            `results found anew in the swapped list (${shown.join(" ")})`);
      await shot("swapped");
    });

    await step("A negative count gives the error box", async () => {
      await typeInto("SpinEdit1", "-5");
      await pressControl("Button1");
      const box = await until((t) => errorBox(t), "the error box");
      const message = find([box], (n) => /Out of memory/.test(n.name) || /Out of memory/.test(n.text ?? ""));
      check(message !== undefined, "the box says the stream could not grow");
      check(box.role === "AlertMessage" && box.name === "zerkol", `the box is titled after the program, as on the desktop (${box.name})`);
      await shot("negative-count-error");
      await press(find([box], (n) => n.role === "Button" && n.name === "OK"));
      const tree = await until((t) => (modal(t) ? undefined : t), "the box to close");
      check(listedValues(tree).length === 200, "the list is kept");
      await typeInto("SpinEdit1", "200");
      await shot("error-closed");
    });

    await step("A count too large for the page's memory gives the error box", async () => {
      await typeInto("SpinEdit1", "1000000000");
      const frames = await watchFrames(page);
      await pressControl("Button1");
      // The stream grows until the page's memory cannot take the next step.
      const box = await until((t) => errorBox(t), "the error box", 120000);
      // Each step of the growth once moved the stream in one copy: 2.25 s without a frame.
      const longest = await frames();
      check(longest < 2000, `the page drew a frame at least every 2 s (longest gap ${longest} ms)`);
      check(find([box], (n) => /Out of memory/.test(n.name)) !== undefined, "the box says memory ran out");
      await shot("large-count-error");
      await press(find([box], (n) => n.role === "Button" && n.name === "OK"));
      await until((t) => (modal(t) ? undefined : t), "the box to close");
      check((await state()) === "running", "the page still runs");
      await typeInto("SpinEdit1", "200");
      await pressControl("Button1");
      await until((t) => listedValues(t).length === 200, "a new list");
      check(true, "a fill after the box lists 200 values again");
      await shot("filled-again");
    });

    // A long fill: the fill writes, the listing reads and says how far it is;
    // Cancel pressed by mouse or by finger stops it silently.
    async function longFillCancelled(how) {
      const shown = listedValues(await windows());
      await typeInto("SpinEdit1", "20000000", how);
      await pressControl("Button1", how);
      const progress = await until((t) => {
        const w = t.find((x) => x.objectName === "progress");
        return w && /read/.test(find([w], byName("detail"))?.name ?? "") ? w : undefined;
      }, "the progress window of the listing", 60000);
      check(progress.modal, "the progress window is modal");
      check(find([progress], byName("what"))?.name.trim() === "Заполнить поток", "it names the command");
      await shot(`progress-${how}`);
      await press(find([progress], byName("cancel")), how);
      const tree = await until((t) => (t.some((w) => w.objectName === "progress") ? undefined : t), "the command to stop");
      check(!modal(tree), `a cancel by ${how} is silent`);
      // The stream was filled anew, so the old lines would show values it no longer
      // holds: the list keeps what the listing got to, one value a line.
      const memo = find(tree, byName("Memo1"));
      const kept = memo.text === undefined ? undefined : listedValues(tree);
      check(memo.length > 0 && (kept === undefined || (kept.length > 0 && kept.join() !== shown.join() &&
                                                        kept.every((v) => v >= 0 && v < 255))),
            `the list holds the values the listing got to, not the old ones (${memo.length} characters)`);
      check((await state()) === "running", "the page still runs");
      // A short list again, which the steps after this one read whole.
      await typeInto("SpinEdit1", "200", how);
      await pressControl("Button1", how);
      await until((t) => (find(t, byName("Memo1"))?.text !== undefined && listedValues(t).length === 200 ? t : undefined),
                  "a list of 200 values again", 60000);
    }

    await step("A long fill keeps the page alive: busy cursor, progress window, Cancel", async () => {
      // The canvas carries the cursor the program sets; keep every one it takes.
      await page.evaluate(() => {
        window.zerkolCursors = [];
        const canvas = document.getElementById("canvas");
        new MutationObserver(() => window.zerkolCursors.push(canvas.style.cursor))
          .observe(canvas, { attributes: true, attributeFilter: ["style"] });
      });
      await longFillCancelled("click");
      const cursors = await page.evaluate(() => window.zerkolCursors);
      check(cursors.includes("wait"), `the busy cursor showed (${[...new Set(cursors)].join(", ")})`);
      await shot("cancelled");
    });

    await step("The About box opens and closes", async () => {
      await pressControl("StaticText7");
      const box = await until((t) => modal(t), "the About box");
      check(box.objectName === "AboutBox" && box.name === "О программе", `the About box is modal (${box.name})`);
      check(find([box], byName("ProductName"))?.name === "Зерколь", "it names the program");
      await shot("about");
      await pressControl("OKButton");
      let tree = await until((t) => (modal(t) ? undefined : t), "the About box to close");
      check(tree.length === 1 && mainWindow(tree) !== undefined, "only the main window is left");
      await until((t) => mainWindow(t)?.active, "the main window to take the keys again");
      check(true, "the main window takes the keys again");
      await shot("about-closed");
      // The same from the keyboard alone: F1 opens it, Enter closes it.
      await page.key("F1");
      await until((t) => modal(t)?.objectName === "AboutBox", "the About box from F1");
      check(true, "F1 opens the About box");
      await page.key("Enter");
      tree = await until((t) => (modal(t) ? undefined : t), "the About box to close on Enter");
      check(tree.length === 1, "Enter closes it");
    });

    await step("By touch: a tap does what a click does", async () => {
      // A field takes the focus and the caret from a tap, and the keys typed after it.
      await typeInto("SpinEdit1", "300", "tap");
      check(true, "a tap in the count field takes the typing");
      const keyboard = await page.evaluate(() => {
        const active = document.activeElement;
        return active && (active.isContentEditable || active.tagName === "INPUT" || active.tagName === "TEXTAREA");
      });
      check(keyboard, "the page's focus is on a text input, which raises a device's on-screen keyboard");
      await pressControl("Button1", "tap");
      let tree = await until((t) => (listedValues(t).length === 300 ? t : undefined), "the list of 300 values");
      check(true, "a tap on Fill lists 300 values");
      await pressControl("Button3", "tap");
      tree = await until((t) => (JSON.stringify(labels(t)) === JSON.stringify(expectedLabels(listedValues(t))) ? t : undefined),
                         "the results of a tap on Find");
      check(true, `a tap on Find shows the results (${labels(tree).join(" ")})`);
      await shot("tapped");
      // The list follows a finger drawn up over it. An engine on a desktop with
      // no touchscreen (WebKitGTK here) hands the page a finger as a mouse.
      if (await page.evaluate(() => "ontouchstart" in window && navigator.maxTouchPoints > 0)) {
        const memo = find(tree, byName("Memo1"));
        const before = memo.scroll ?? 0;
        const { x, y } = await centre(memo);
        await page.swipe(x, y + memo.rect[3] / 3, 0, -memo.rect[3] / 2);
        tree = await until((t) => ((find(t, byName("Memo1")).scroll ?? 0) > before ? t : undefined), "the list to scroll", 5000);
        check(true, `a finger scrolls the list (first line shown ${before} → ${find(tree, byName("Memo1")).scroll})`);
        check(listedValues(tree).length === 300, "scrolling changes no value");
        await shot("scrolled-by-finger");
      } else {
        console.log("  skipped: a finger scrolling the list (this engine has no touch events here; its taps come as a mouse)");
      }
      // The About box by finger: its label opens it, its OK closes it.
      await pressControl("StaticText7", "tap");
      await until((t) => modal(t)?.objectName === "AboutBox", "the About box from a tap");
      await pressControl("OKButton", "tap");
      await until((t) => (modal(t) ? undefined : t), "the About box to close on a tap");
      check(true, "a tap opens the About box and a tap on OK closes it");
      await typeInto("SpinEdit1", "200", "tap");
    });

    await step("By touch: a long command's Cancel can be tapped", async () => {
      await longFillCancelled("tap");
    });

    await listByTouch({ page, step, check, shot, windows, until, find, byName, pressControl, listedValues, centre });
    await pasteEverywhere({ engine, page, step, check, shot, windows, until, find, byName, pressControl, typeInto, listedValues, problems });

    await step("The page is an app: a manifest and a service worker", async () => {
      const manifest = await page.evaluate(async () => {
        const link = document.querySelector("link[rel=manifest]");
        if (!link)
          return undefined;
        const response = await fetch(link.href);
        return response.json();
      });
      check(manifest?.name === "Зерколь" && manifest.start_url !== undefined && manifest.display === "standalone",
            "the manifest names the program, where it starts and how it shows");
      const icons = await page.evaluate(async (list) => {
        const sizes = [];
        for (const icon of list) {
          const response = await fetch(new URL(icon.src, document.baseURI));
          if (response.ok)
            sizes.push(icon.sizes);
        }
        return sizes;
      }, manifest?.icons ?? []);
      check(icons.includes("192x192") && icons.includes("512x512"), `its icons are there (${icons.join(", ")})`);
      const worker = await page.evaluate(async () => {
        if (!navigator.serviceWorker)
          return "no service worker in this browser";
        const registration = await Promise.race([navigator.serviceWorker.ready,
                                                 new Promise((resolve) => setTimeout(resolve, 20000))]);
        if (!registration)
          return "no service worker registered";
        const keys = await caches.keys();
        return registration.active ? keys.join(",") : "not active";
      });
      check(/^zerkol-/.test(worker), `the service worker is active and has kept the page (${worker})`);
    });

    const seen = await problems();
    check(seen.length === 0 && page.problems.length === 0,
          `a clean console${seen.length || page.problems.length ? ": " + [...seen, ...page.problems].join("; ") : ""}`);

    await step("A second visit with the server cut opens the page from what was kept", async () => {
      server.cut();
      await load(server.url);
      check((await state()) === "running", "the program runs without the network");
      await pressControl("Button1");
      await until((t) => (listedValues(t).length === 200 ? t : undefined), "the list");
      check(true, "Fill lists 200 values offline");
      await shot("offline");
      const left = await problems();
      check(left.length === 0, `a clean console offline${left.length ? ": " + left.join("; ") : ""}`);
      server.restore();
    });

    await step("A new build takes the place of the kept one on the next visit", async () => {
      server.rebuild();
      await load(server.url);
      check(await page.evaluate(() => document.documentElement.dataset.build === "next"), "the visit shows the new build");
      // Once its worker has kept it, the new build is what opens offline too.
      await page.evaluate(async () => {
        for (;;) {
          const keys = await caches.keys();
          const registration = await navigator.serviceWorker.getRegistration();
          if (keys.length === 1 && registration?.active && !registration.installing && !registration.waiting &&
              (await (await (await caches.open(keys[0])).match("./"))?.text())?.includes('data-build="next"'))
            return;
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
      });
      server.cut();
      await load(server.url);
      check(await page.evaluate(() => document.documentElement.dataset.build === "next"),
            "offline, the new build opens, and the old one is gone");
      check((await state()) === "running", "and it runs");
      server.restore();
      server.unbuild();
    });

    await hostAnswersBadly({ engine, page, server, site, step, check, load, state, shot, problems });
    await fitChecks({ engine, page, url: server.url, step, check, shot, load, windows, until, find, byName, press, typeInto, listedValues });
  } finally {
    server.restore();
    server.unbuild();
    fs.writeFileSync(path.join(shots, "console.txt"), page.console.join("\n") + "\n");
    await page.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// A page loaded fresh in a browser of its own, until it first draws (ms after
// navigation began).
async function firstDraw(engine, url) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `zerkol-${engine}-first-`));
  const page = engine === "webkit" ? await webdriver.open() : await puppeteerDriver.open(engine, profile);
  try {
    await page.goto(url);
    const start = Date.now();
    for (;;) {
      const drawn = await page.evaluate(() => window.zerkolProbe.firstDraw);
      if (typeof drawn === "number")
        return drawn;
      if (Date.now() - start > 120000)
        throw new Error("nothing drawn in two minutes");
      await sleep(50);
    }
  } finally {
    await page.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The program's first paint beside the minimal page's (cmake/minimal/ of the
// build), in turn, three times each, in the same browser: the medians.
async function firstPaints(engine, server) {
  const minimal = new URL("cmake/minimal/asyncify/", server.url).href;
  if (!fs.existsSync(path.join(site, "cmake", "minimal", "asyncify", "index.html")))
    return `${engine}: no minimal page to measure the first paint against`;
  const page = [];
  const baseline = [];
  for (let i = 0; i < 3; ++i) {
    page.push(await firstDraw(engine, server.url));
    baseline.push(await firstDraw(engine, minimal));
  }
  const [p, b] = [median(page), median(baseline)];
  return `${engine}: the window first drawn ${p.toFixed(0)} ms after navigation, the minimal page ${b.toFixed(0)} ms ` +
         `(${(p / b).toFixed(2)}×; ${page.map((v) => v.toFixed(0)).join(", ")} against ${baseline.map((v) => v.toFixed(0)).join(", ")})`;
}

const server = await serve(site);
const timings = [];
try {
  for (const engine of engines) {
    await run(engine, server);
    timings.push(await firstPaints(engine, server).catch((error) => `${engine}: first paint not measured: ${error.message}`));
  }
} finally {
  await server.close();
}
for (const line of timings)
  console.log(line);
console.log(`page: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);

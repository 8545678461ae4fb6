// The real page in Debian's headless Chromium, driven as a person would: mouse
// clicks on the canvas and typed keys, while the window's contents are read back
// through the page's accessible tree (Module._zerkol_accessible_tree, see
// PageProbe.cpp). A screenshot of each step lands in <site>/screenshots/.
//   node web/page-test.mjs build-web
import { chromium } from "playwright-core";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const site = path.resolve(process.argv[2] ?? "build-web");
const shots = path.join(site, "screenshots");
fs.rmSync(shots, { recursive: true, force: true });
fs.mkdirSync(shots, { recursive: true });

// A static server on this machine only, as any static web host serves the folder.
const types = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
  ".svg": "image/svg+xml", ".txt": "text/plain; charset=utf-8",
};
const server = http.createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
  const file = path.join(site, name.endsWith("/") ? name + "index.html" : name);
  if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${server.address().port}/`;

const browserPath = ["/usr/lib/chromium/chromium", "/usr/bin/chromium"].find((p) => fs.existsSync(p));
if (!browserPath)
  throw new Error("no Chromium: scripts/deps web installs Debian's");
const browser = await chromium.launch({
  executablePath: browserPath,
  // Software WebGL for the toolkit's drawing in a headless run.
  args: ["--enable-unsafe-swiftshader", "--use-angle=swiftshader"],
  // Chromium's sandbox cannot start as root; anyone else keeps it.
  chromiumSandbox: process.getuid() !== 0,
});
const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
const problems = [];
const console_ = [];
page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
page.on("console", (message) => console_.push(`${message.type()}: ${message.text()}`));

let passed = 0;
let failed = 0;
let stepNumber = 0;

async function shot(name) {
  stepNumber += 1;
  await page.waitForTimeout(200); // let the next animation frame draw the change
  await page.screenshot({ path: path.join(shots, `${String(stepNumber).padStart(2, "0")}-${name}.png`) });
}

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

// The page's windows as a screen reader reads them.
async function windows() {
  return JSON.parse(await page.evaluate(() => {
    const module = qtLoader.module();
    return module.UTF8ToString(module._zerkol_accessible_tree());
  }));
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

// Waits until the windows satisfy `test` (which returns a value or undefined).
async function until(test, what, timeout = 20000) {
  const start = Date.now();
  for (;;) {
    const result = test(await windows());
    if (result !== undefined && result !== false)
      return result;
    if (Date.now() - start > timeout)
      throw new Error(`timed out waiting for ${what}`);
    await page.waitForTimeout(100);
  }
}

async function canvasOrigin() {
  const box = await page.locator("#canvas").boundingBox();
  return { x: box.x, y: box.y };
}

async function click(node) {
  const origin = await canvasOrigin();
  const [x, y, w, h] = node.rect;
  await page.mouse.click(origin.x + x + w / 2, origin.y + y + h / 2);
}

async function clickControl(objectName) {
  const node = find(await windows(), byName(objectName));
  if (!node)
    throw new Error(`no control ${objectName} on the page`);
  await click(node);
}

// The field's text replaced by typing, as a person does it.
async function typeInto(objectName, text) {
  await until((t) => mainWindow(t)?.active, "the main window to take the keys");
  await clickControl(objectName);
  await page.keyboard.press("Control+A");
  await page.keyboard.type(text);
  const field = find(await windows(), byName(objectName));
  if (field.value !== text)
    throw new Error(`${objectName} shows ${JSON.stringify(field.value)} after typing ${JSON.stringify(text)}`);
}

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

const mainWindow = (tree) => tree.find((w) => w.objectName === "Form1");
const modal = (tree) => tree.find((w) => w.modal);
const errorBox = (tree) => tree.find((w) => w.modal && w.role === "AlertMessage");

async function step(name, body) {
  console.log(`${name}`);
  try {
    await body();
  } catch (error) {
    check(false, `${name}: ${error.message}`);
    await shot(`${name.toLowerCase().replace(/[^a-z]+/g, "-")}-failed`).catch(() => {});
  }
}

try {
  await step("The page loads", async () => {
    await page.goto(url);
    await page.waitForFunction(() => ["running", "failed", "exited"].includes(document.body.dataset.state), null,
                               { timeout: 120000 });
    check((await page.evaluate(() => document.body.dataset.state)) === "running", "the program runs in the page");
    check((await page.title()) === "Зерколь", "the page's title is the program's");
    check(await page.evaluate(() => document.querySelector("link[rel=icon]").href.endsWith("zerkol.svg")),
          "the favicon is the program's icon");
    const tree = await until((t) => mainWindow(t), "the main window");
    check(tree.name === "Зерколь", "the main window's title is «Зерколь»");
    check(find([tree], byName("Button3")).disabled, "Find is disabled before the first fill");
    await shot("loaded");
  });

  let filled = [];
  await step("Fill with the defaults lists 200 values", async () => {
    await clickControl("Button1");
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
    await clickControl("Button3");
    const tree = await until((t) => (labels(t)[0] !== "" ? t : undefined), "the results");
    found = labels(tree);
    check(JSON.stringify(found) === JSON.stringify(expectedLabels(filled)),
          `results ${found.join(" ")} match the list (${expectedLabels(filled).join(" ")})`);
    check(!find(tree, byName("Button2")).disabled, "Swap is enabled after Find");
    await shot("found");
  });

  await step("Swap exchanges the minimum and the maximum", async () => {
    await clickControl("Button2");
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
    await clickControl("Button1");
    const box = await until((t) => errorBox(t), "the error box");
    const message = find([box], (n) => /Out of memory/.test(n.name) || /Out of memory/.test(n.text ?? ""));
    check(message !== undefined, "the box says the stream could not grow");
    check(box.role === "AlertMessage" && box.name === "zerkol", `the box is titled after the program, as on the desktop (${box.name})`);
    await shot("negative-count-error");
    await click(find([box], (n) => n.role === "Button" && n.name === "OK"));
    const tree = await until((t) => (modal(t) ? undefined : t), "the box to close");
    check(listedValues(tree).length === 200, "the list is kept");
    await typeInto("SpinEdit1", "200");
    await shot("error-closed");
  });

  await step("A count too large for the page's memory gives the error box", async () => {
    await typeInto("SpinEdit1", "1000000000");
    await clickControl("Button1");
    // The stream grows until the page's memory cannot take the next step.
    const box = await until((t) => errorBox(t), "the error box", 120000);
    check(find([box], (n) => /Out of memory/.test(n.name)) !== undefined, "the box says memory ran out");
    await shot("large-count-error");
    await click(find([box], (n) => n.role === "Button" && n.name === "OK"));
    await until((t) => (modal(t) ? undefined : t), "the box to close");
    check((await page.evaluate(() => document.body.dataset.state)) === "running", "the page still runs");
    await typeInto("SpinEdit1", "200");
    await clickControl("Button1");
    await until((t) => listedValues(t).length === 200, "a new list");
    check(true, "a fill after the box lists 200 values again");
    await shot("filled-again");
  });

  await step("A long fill keeps the page alive: busy cursor, progress window, Cancel", async () => {
    const shown = listedValues(await windows());
    // The canvas carries the cursor the program sets; keep every one it takes.
    await page.evaluate(() => {
      window.zerkolCursors = [];
      const canvas = document.getElementById("canvas");
      new MutationObserver(() => window.zerkolCursors.push(canvas.style.cursor))
        .observe(canvas, { attributes: true, attributeFilter: ["style"] });
    });
    await typeInto("SpinEdit1", "20000000");
    await clickControl("Button1");
    // The fill writes; the listing reads, and says how far it is.
    const progress = await until((t) => {
      const w = t.find((x) => x.objectName === "progress");
      return w && /read/.test(find([w], byName("detail"))?.name ?? "") ? w : undefined;
    }, "the progress window of the listing", 60000);
    check(progress.modal, "the progress window is modal");
    check(find([progress], byName("what"))?.name.trim() === "Заполнить поток", "it names the command");
    await shot("progress");
    await click(find([progress], byName("cancel")));
    const tree = await until((t) => (t.some((w) => w.objectName === "progress") ? undefined : t), "the command to stop");
    check(!modal(tree), "a cancel is silent");
    check(listedValues(tree).join() === shown.join(), "the list is as it was");
    const cursors = await page.evaluate(() => window.zerkolCursors);
    check(cursors.includes("wait"), `the busy cursor showed (${[...new Set(cursors)].join(", ")})`);
    check((await page.evaluate(() => document.body.dataset.state)) === "running", "the page still runs");
    await typeInto("SpinEdit1", "200");
    await shot("cancelled");
  });

  await step("The About box opens and closes", async () => {
    await clickControl("StaticText7");
    const box = await until((t) => modal(t), "the About box");
    check(box.objectName === "AboutBox" && box.name === "О программе", `the About box is modal (${box.name})`);
    check(find([box], byName("ProductName"))?.name === "Зерколь", "it names the program");
    await shot("about");
    await clickControl("OKButton");
    let tree = await until((t) => (modal(t) ? undefined : t), "the About box to close");
    check(tree.length === 1 && mainWindow(tree) !== undefined, "only the main window is left");
    await until((t) => mainWindow(t)?.active, "the main window to take the keys again");
    check(true, "the main window takes the keys again");
    await shot("about-closed");
    // The same from the keyboard alone: F1 opens it, Enter closes it.
    await page.keyboard.press("F1");
    await until((t) => modal(t)?.objectName === "AboutBox", "the About box from F1");
    check(true, "F1 opens the About box");
    await page.keyboard.press("Enter");
    tree = await until((t) => (modal(t) ? undefined : t), "the About box to close on Enter");
    check(tree.length === 1, "Enter closes it");
  });

  check(problems.length === 0, `no page errors${problems.length ? ": " + problems.join("; ") : ""}`);
} finally {
  fs.writeFileSync(path.join(shots, "console.txt"), console_.join("\n") + "\n");
  await browser.close();
  server.close();
}

console.log(`page: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);

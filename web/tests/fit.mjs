// The page's windows on every screen a class has: phones held either way, a
// tablet, a desktop, and a desktop zoomed from half to four times. On each, every
// control of every window lies inside the viewport and a finger's tap works it,
// and the window's pixels are the window's (no desktop grey inside it, no stray
// colours of a picture drawn at the wrong size). page-test.mjs calls fitChecks
// with its own helpers; the screenshots land beside its others.

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The screens, in CSS pixels and device pixels a CSS pixel. The phones and the
// tablet are phones to Chromium (a mobile viewport with touch); to the other
// engines they are windows of that size.
const screens = [
  { name: "phone-portrait", width: 390, height: 844, ratio: 3, mobile: true },
  { name: "phone-landscape", width: 844, height: 390, ratio: 3, mobile: true },
  { name: "tablet", width: 768, height: 1024, ratio: 2, mobile: true },
  { name: "desktop", width: 1280, height: 800, ratio: 1, mobile: false },
];

// A desktop's window of 1024 × 768 device pixels zoomed: the viewport holds fewer
// CSS pixels as each takes more device pixels.
const zooms = [0.5, 1.25, 3, 4, 1];

// The main window's frame corner where it was designed, and its size.
const designed = { x: 192, y: 111, width: 526, height: 373 };

function all(nodes, out = []) {
  for (const node of nodes) {
    out.push(node);
    all(node.children, out);
  }
  return out;
}

// The controls a person sees and uses: what has a place and is not hidden.
const controls = (tree) =>
  all(tree).filter((n) => n.rect && n.rect[2] > 0 && n.rect[3] > 0 && !n.invisible && n.objectName &&
                          !/^qt_/.test(n.objectName));

// Controls (by name) not wholly inside the viewport; where the page scrolls
// (a viewport smaller than a window drawn at one device pixel a pixel), inside
// the canvas it scrolls over.
async function outside(page, tree) {
  const view = await page.evaluate(() => {
    const canvas = document.getElementById("canvas");
    const box = canvas.getBoundingClientRect();
    const room = canvas.parentElement;
    const scrolls = room.scrollWidth > room.clientWidth || room.scrollHeight > room.clientHeight;
    return scrolls ? { x: 0, y: 0, width: box.width, height: box.height, scrolls }
                   : { x: box.x, y: box.y, width: innerWidth, height: innerHeight, scrolls };
  });
  return controls(tree)
    .filter(({ rect: [x, y, w, h] }) => view.x + x < -0.5 || view.y + y < -0.5 || view.x + x + w > view.width + 0.5 ||
                                        view.y + y + h > view.height + 0.5)
    .map((n) => `${n.objectName} at ${n.rect.join(",")} in ${view.width}×${view.height}`);
}

// Scrolls the page, where it scrolls, so that a control shows whole.
async function reveal(page, node) {
  await page.evaluate(([x, y, w, h]) => {
    const room = document.getElementById("canvas").parentElement;
    const left = Math.min(room.scrollLeft, x), top = Math.min(room.scrollTop, y);
    room.scrollTo(Math.max(left, x + w - room.clientWidth), Math.max(top, y + h - room.clientHeight));
  }, node.rect);
  return node;
}

// What the screenshot shows in the main window's place: how much of its client
// area is the desktop's grey (a window not drawn there) or of strong colours
// (none of the window's own, which are greys and black; a picture drawn at
// the wrong size or sheared), and how much of a band right of and below it is
// the desktop's grey again. The engine's own decoder reads the screenshot.
async function pixels(page, rect) {
  const data = await page.screenshotData();
  return page.evaluate(async (png, [x, y, w, h]) => {
    const image = new Image();
    image.src = "data:image/png;base64," + png;
    await image.decode();
    const ratio = image.naturalWidth / innerWidth;
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const box = document.getElementById("canvas").getBoundingClientRect();
    const count = (x0, y0, x1, y1, test) => {
      x0 = Math.max(0, Math.round(x0 * ratio)); y0 = Math.max(0, Math.round(y0 * ratio));
      x1 = Math.min(canvas.width, Math.round(x1 * ratio)); y1 = Math.min(canvas.height, Math.round(y1 * ratio));
      if (x1 <= x0 || y1 <= y0)
        return undefined;
      const d = context.getImageData(x0, y0, x1 - x0, y1 - y0).data;
      let hits = 0;
      for (let i = 0; i < d.length; i += 4)
        hits += test(d[i], d[i + 1], d[i + 2]) ? 1 : 0;
      return hits / (d.length / 4);
    };
    const desk = (r, g, b) => Math.abs(r - 51) < 6 && Math.abs(g - 51) < 6 && Math.abs(b - 51) < 6;
    const strong = (r, g, b) => Math.max(r, g, b) - Math.min(r, g, b) > 60;
    const [left, top] = [box.x + x, box.y + y];
    return {
      ratio,
      desk: count(left, top, left + w, top + h, desk),
      strong: count(left, top, left + w, top + h, strong),
      around: count(left + w + 8, top, left + w + 24, top + h, desk) ?? count(left, top + h + 8, left + w, top + h + 24, desk),
    };
  }, data, rect);
}

export async function fitChecks({ engine, page, url, step, check, shot, load, windows, until, find, byName, press,
                                  typeInto, listedValues }) {
  const mainOf = (tree) => tree.find((w) => w.objectName === "Form1");
  // A list too long to be read whole (what a cancelled listing got to) has no text.
  const lists200 = (t) => find(t, byName("Memo1"))?.text !== undefined && listedValues(t).length === 200;

  // Waits until every control of every window shows (the fitting follows the
  // browser's next frame, which a screenshot brings about).
  async function fitted(what) {
    await page.screenshotData();
    const start = Date.now();
    for (;;) {
      const tree = await windows();
      const out = await outside(page, tree);
      if (out.length === 0 || Date.now() - start > 5000)
        return { tree, out };
      await sleep(100);
    }
  }

  async function allInside(what) {
    const { tree, out } = await fitted(what);
    const scrolls = await page.evaluate(() => {
      const room = document.getElementById("canvas").parentElement;
      return room.scrollWidth > room.clientWidth || room.scrollHeight > room.clientHeight ? `${innerWidth}×${innerHeight} at ratio ${devicePixelRatio}` : "";
    });
    check(out.length === 0, `${what}: every control inside the viewport${scrolls ? `, reached by scrolling (the viewport, ${scrolls}, is smaller than the window at one device pixel a pixel)` : ""}` +
                            `${out.length ? ` (not: ${out.slice(0, 4).join("; ")})` : ""}`);
    return tree;
  }
  const tap = async (node) => press(await reveal(page, node), "tap");

  async function windowDrawn(what, tree) {
    const main = mainOf(tree);
    const p = await pixels(page, main.rect);
    check(p.desk < 0.01 && p.strong < 0.02 && (p.around === undefined || p.around > 0.9),
          `${what}: the window's pixels are its own (desktop grey ${(100 * p.desk).toFixed(1)} % and strong colours ` +
          `${(100 * p.strong).toFixed(1)} % inside it, desktop grey ${p.around === undefined ? "–" : (100 * p.around).toFixed(0) + " %"} beside it)`);
    // The toolkit paints no finer than one device pixel a pixel.
    check(main.rect[2] * p.ratio >= designed.width - 1,
          `${what}: drawn at one device pixel a pixel or more (${(main.rect[2] * p.ratio).toFixed(0)} device pixels wide)`);
  }

  for (const [i, screen] of screens.entries()) {
    await step(`Fit: ${screen.name} ${screen.width}×${screen.height}`, async () => {
      await page.viewport(screen.width, screen.height, { ratio: screen.ratio, mobile: screen.mobile });
      // The first screen and the desktop open the page afresh; the others are the
      // same device turned or the window resized while the page runs.
      if (i === 0 || !screen.mobile)
        await load(url);
      let tree = await until((t) => mainOf(t), "the main window");
      tree = await allInside(screen.name);
      if (screen.name === "desktop") {
        const [x, y] = mainOf(tree).rect;
        check(Math.abs(x - designed.x - 4) <= 1 && Math.abs(y - designed.y - 26) <= 1,
              `desktop: the window where it was designed (${x},${y})`);
      }
      await tap(find(tree, byName("Button1")));
      await until(lists200, "the list after a tap on Fill");
      check(true, `${screen.name}: a tap on Fill lists 200 values`);
      await shot(`fit-${screen.name}`);
      // The About box fits the same way, and goes by a tap on its OK.
      await tap(find(await windows(), byName("StaticText7")));
      await until((t) => t.find((w) => w.modal)?.objectName === "AboutBox", "the About box");
      await allInside(`${screen.name}, About box`);
      await shot(`fit-${screen.name}-about`);
      await tap(find(await windows(), byName("OKButton")));
      await until((t) => (t.some((w) => w.modal) ? undefined : t), "the About box to close");
      if (screen.name === "phone-portrait") {
        // An error box and a long command's progress window, by finger.
        await reveal(page, find(await windows(), byName("SpinEdit1")));
        await typeInto("SpinEdit1", "-5", "tap");
        await tap(find(await windows(), byName("Button1")));
        await until((t) => t.find((w) => w.modal && w.role === "AlertMessage"), "the error box");
        await allInside(`${screen.name}, error box`);
        await shot(`fit-${screen.name}-error`);
        const box = (await windows()).find((w) => w.modal);
        await tap(find([box], (n) => n.role === "Button" && n.name === "OK"));
        await until((t) => (t.some((w) => w.modal) ? undefined : t), "the error box to close");
        await reveal(page, find(await windows(), byName("SpinEdit1")));
        await typeInto("SpinEdit1", "20000000", "tap");
        await tap(find(await windows(), byName("Button1")));
        const progress = await until((t) => t.find((w) => w.objectName === "progress"), "the progress window", 60000);
        await allInside(`${screen.name}, progress window`);
        await shot(`fit-${screen.name}-progress`);
        await tap(find([progress], byName("cancel")));
        await until((t) => (t.some((w) => w.objectName === "progress") ? undefined : t), "the command to stop");
        await reveal(page, find(await windows(), byName("SpinEdit1")));
        await typeInto("SpinEdit1", "200", "tap");
      }
    });
  }

  // Zoom, or the window moved to another monitor: the page opened at one ratio,
  // then changed while it runs, back to 1 last (which once left the canvas
  // nearly empty).
  await step("Zoom: the window redrawn right at every device pixel ratio", async () => {
    const zoomed = (z) => page.viewport(Math.round(1024 / z), Math.round(768 / z), { ratio: z, mobile: false });
    if (!(await zoomed(3))) {
      console.log(`  skipped: the device pixel ratio (${engine}'s driver cannot change it; its sizes were checked above)`);
      await page.viewport(1024, 768);
      return;
    }
    await load(url);
    let tree = await until((t) => mainOf(t), "the main window");
    tree = await allInside("opened at ratio 3");
    await windowDrawn("opened at ratio 3", tree);
    await shot("zoom-open-3");
    for (const z of zooms) {
      await zoomed(z);
      tree = await allInside(`ratio ${z}`);
      await windowDrawn(`ratio changed to ${z}`, tree);
      await shot(`zoom-${z}`);
    }
    await press(find(tree, byName("Button1")), "click");
    await until(lists200, "the list");
    check(true, "after the zooms a click on Fill lists 200 values");
    await page.viewport(1024, 768);
  });
}

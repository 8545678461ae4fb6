// Chromium over its DevTools protocol and Firefox over WebDriver BiDi, both with
// puppeteer-core and the browsers Debian installs. Each opens one page with a
// touchscreen as well as a mouse, the way a tablet with a keyboard case has both.
import puppeteer from "puppeteer-core";
import fs from "node:fs";

const executables = {
  chromium: ["/usr/lib/chromium/chromium", "/usr/bin/chromium"],
  firefox: ["/usr/lib/firefox-esr/firefox-esr", "/usr/bin/firefox-esr"],
};

export async function open(engine, profile) {
  const executablePath = executables[engine].find((p) => fs.existsSync(p));
  if (!executablePath)
    throw new Error(`no ${engine}: scripts/deps web installs Debian's`);
  const browser = await puppeteer.launch(engine === "chromium"
    ? {
        executablePath,
        userDataDir: profile,
        // Software WebGL for the toolkit's drawing in a headless run; the
        // sandbox cannot start as root, anyone else keeps it.
        args: ["--enable-unsafe-swiftshader", "--use-angle=swiftshader",
               ...(process.getuid() === 0 ? ["--no-sandbox"] : [])],
      }
    : {
        browser: "firefox",
        executablePath,
        userDataDir: profile,
        // Headless Firefox has no WebGL at all: it runs on the test's own display.
        headless: false,
        extraPrefsFirefox: { "dom.w3c_touch_events.enabled": 1 },
      });
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 768, hasTouch: true });
  const console_ = [];
  const problems = [];
  page.on("console", (message) => console_.push(`${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("error", (error) => problems.push(`the page crashed: ${error.message}`));
  return {
    engine,
    version: await browser.version(),
    console: console_,
    problems,
    goto: (url) => page.goto(url, { waitUntil: "load" }),
    reload: () => page.reload({ waitUntil: "load" }),
    evaluate: (fn, ...args) => page.evaluate(fn, ...args),
    title: () => page.title(),
    click: (x, y) => page.mouse.click(x, y),
    tap: (x, y) => page.touchscreen.tap(x, y),
    async swipe(x, y, dx, dy, steps = 8) {
      await page.touchscreen.touchStart(x, y);
      for (let i = 1; i <= steps; ++i)
        await page.touchscreen.touchMove(x + (dx * i) / steps, y + (dy * i) / steps);
      await page.touchscreen.touchEnd();
    },
    async chord(modifier, key) {
      await page.keyboard.down(modifier);
      await page.keyboard.press(key);
      await page.keyboard.up(modifier);
    },
    key: (key) => page.keyboard.press(key),
    type: (text) => page.keyboard.type(text),
    // Several fingers down at once, then all up (Chromium's protocol only).
    touches: engine !== "chromium" ? undefined : async (points) => {
      const session = await page.createCDPSession();
      await session.send("Input.dispatchTouchEvent",
                         { type: "touchStart", touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
      await session.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
      await session.detach();
    },
    // Text as an input method commits it: no key behind it.
    insertText: (text) => page.keyboard.sendCharacter(text),
    screenshot: (file) => page.screenshot({ path: file }),
    // The page's viewport in CSS pixels and the device's pixels a CSS pixel;
    // Chromium also emulates a phone (a mobile viewport with touch). A change of
    // phone or not reloads the page. True when the engine took the ratio.
    async viewport(width, height, { ratio = 1, mobile = false } = {}) {
      await page.setViewport(engine === "chromium"
        ? { width, height, deviceScaleFactor: ratio, isMobile: mobile, hasTouch: true }
        : { width, height, deviceScaleFactor: ratio });
      return ratio === (await page.evaluate(() => devicePixelRatio));
    },
    screenshotData: () => page.screenshot({ encoding: "base64" }),
    // The page's accessibility tree, as Chromium hands it to a screen reader.
    async axTree() {
      const cdp = await page.createCDPSession();
      try {
        return (await cdp.send("Accessibility.getFullAXTree")).nodes;
      } finally {
        await cdp.detach();
      }
    },
    close: () => browser.close(),
  };
}

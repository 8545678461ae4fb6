// WebKitGTK, Safari's engine, through Debian's WebKitWebDriver and the MiniBrowser
// it starts for automation: a plain W3C WebDriver client over fetch. The browser
// writes its pages' console to its standard output, which is kept.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";

const miniBrowser = ["/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser", "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.0/MiniBrowser",
                     "/usr/libexec/webkit2gtk-4.1/MiniBrowser"];

// Key names as the other drivers take them, in WebDriver's code points.
const keys = {
  Enter: "\uE007", Tab: "\uE004", Backspace: "\uE003", Escape: "\uE00C", Space: " ",
  F1: "\uE031", Control: "\uE009", Shift: "\uE008", ArrowUp: "\uE013", ArrowDown: "\uE015",
  PageDown: "\uE00F", PageUp: "\uE00E", Home: "\uE011", End: "\uE010",
};
const keyOf = (name) => keys[name] ?? name;

async function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    }).on("error", reject);
  });
}

export async function open() {
  const binary = miniBrowser.find((p) => fs.existsSync(p));
  if (!binary)
    throw new Error("no WebKitGTK MiniBrowser: scripts/deps web installs webkit2gtk-driver");
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { stdio: ["ignore", "pipe", "pipe"] });
  const console_ = [];
  let pending = "";
  const keep = (chunk) => {
    pending += chunk;
    const lines = pending.split("\n");
    pending = lines.pop();
    for (const line of lines.filter((l) => l.trim() !== ""))
      console_.push(line);
  };
  driver.stdout.setEncoding("utf8").on("data", keep);
  driver.stderr.setEncoding("utf8").on("data", keep);
  const exited = new Promise((resolve) => driver.on("exit", resolve));
  const base = `http://127.0.0.1:${port}`;

  async function call(method, path, body) {
    const response = await fetch(base + path, {
      method, headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (reply.value?.error)
      throw new Error(`WebDriver ${path}: ${reply.value.error}: ${reply.value.message}`);
    return reply.value;
  }

  // The driver takes a moment to listen.
  let session;
  for (let attempt = 0; ; ++attempt) {
    try {
      session = await call("POST", "/session", {
        capabilities: {
          alwaysMatch: {
            browserName: "MiniBrowser",
            "webkitgtk:browserOptions": { binary, args: ["--automation", "--enable-write-console-messages-to-stdout=true"] },
          },
        },
      });
      break;
    } catch (error) {
      if (attempt > 50 || !/fetch failed|ECONNREFUSED/.test(String(error.cause ?? error.message)))
        throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  const s = `/session/${session.sessionId}`;
  await call("POST", `${s}/window/rect`, { width: 1024, height: 768 + 80 }).catch(() => {});

  const pointer = (type, actions) => call("POST", `${s}/actions`, {
    actions: [{ type: "pointer", id: type, parameters: { pointerType: type }, actions }],
  });
  const tapAt = (type, x, y) => pointer(type, [
    { type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport" },
    { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 },
  ]);
  const keyActions = (actions) => call("POST", `${s}/actions`, { actions: [{ type: "key", id: "keys", actions }] });

  return {
    engine: "webkit",
    version: `WebKitGTK ${session.capabilities.browserVersion}`,
    console: console_,
    problems: [],
    goto: (url) => call("POST", `${s}/url`, { url }),
    reload: () => call("POST", `${s}/refresh`, {}),
    // Functions go over as their source, called with the arguments given.
    evaluate: (fn, ...args) => call("POST", `${s}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
               Promise.resolve((${fn}).apply(null, Array.from(arguments).slice(0, -1)))
                 .then((value) => done({ value }), (error) => done({ error: String(error && error.stack || error) }));`,
      args,
    }).then((result) => {
      if (result.error !== undefined)
        throw new Error(result.error);
      return result.value;
    }),
    title: () => call("GET", `${s}/title`),
    click: (x, y) => tapAt("mouse", x, y),
    tap: (x, y) => tapAt("touch", x, y),
    swipe(x, y, dx, dy, steps = 8) {
      const moves = [];
      for (let i = 1; i <= steps; ++i)
        moves.push({ type: "pointerMove", duration: 16, origin: "viewport",
                     x: Math.round(x + (dx * i) / steps), y: Math.round(y + (dy * i) / steps) });
      return pointer("touch", [{ type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport" },
                               { type: "pointerDown", button: 0 }, ...moves, { type: "pointerUp", button: 0 }]);
    },
    chord: (modifier, key) => keyActions([
      { type: "keyDown", value: keyOf(modifier) }, { type: "keyDown", value: keyOf(key) },
      { type: "keyUp", value: keyOf(key) }, { type: "keyUp", value: keyOf(modifier) },
    ]),
    key: (key) => keyActions([{ type: "keyDown", value: keyOf(key) }, { type: "keyUp", value: keyOf(key) }]),
    type: (text) => keyActions([...text].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }])),
    // The window sized so that the page's viewport is width × height; this
    // engine's driver cannot change the device pixel ratio (false when asked to).
    async viewport(width, height, { ratio = 1 } = {}) {
      let rect = await call("GET", `${s}/window/rect`);
      for (let attempt = 0; attempt < 3; ++attempt) {
        const inner = await this.evaluate(() => [innerWidth, innerHeight]);
        if (inner[0] === width && inner[1] === height)
          break;
        rect = await call("POST", `${s}/window/rect`,
                          { width: rect.width + width - inner[0], height: rect.height + height - inner[1] });
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
      return ratio === (await this.evaluate(() => devicePixelRatio));
    },
    screenshotData: () => call("GET", `${s}/screenshot`),
    async screenshot(file) {
      fs.writeFileSync(file, Buffer.from(await call("GET", `${s}/screenshot`), "base64"));
    },
    async close() {
      await call("DELETE", s).catch(() => {});
      driver.kill();
      await exited;
    },
  };
}

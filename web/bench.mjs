// The page's own benchmark (make bench-web): what a student waits for in the
// page, beside the desktop program's figures taken on the same machine in the
// same run, as ratios.
//   - fill and list of 10^6 and 10^7 values, Find and Swap at 10^7, through the
//     page's window in headless Chromium (click to result shown, median of
//     three), beside bench_memo's runs of the same commands through the memo;
//   - the memory a value takes: the page's module memory grown by a list of
//     10^7, beside the desktop's resident memory (bench_memo's Memory/memo);
//   - the window's first drawing against the minimal Qt page in each engine,
//     median of three, and where the time before it went.
//   node web/bench.mjs build-web build-bench [chromium firefox webkit]
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { serve } from "./test/server.mjs";
import * as puppeteerDriver from "./test/puppeteer.mjs";
import * as webdriver from "./test/webdriver.mjs";

const site = path.resolve(process.argv[2] ?? "build-web");
const benchBuild = path.resolve(process.argv[3] ?? "build-bench");
const engines = process.argv.length > 4 ? process.argv.slice(4) : ["chromium", "firefox", "webkit"];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fmt = (v, digits = 0) => (typeof v !== "number" || Number.isNaN(v) ? "–" : v.toFixed(digits));

async function open(engine) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `zerkol-bench-${engine}-`));
  const page = engine === "webkit" ? await webdriver.open() : await puppeteerDriver.open(engine, profile);
  const close = page.close;
  page.close = async () => {
    await close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return page;
}

// The desktop's figures: bench_memo's runs of the same commands through the memo.
function desktop() {
  const exe = path.join(benchBuild, "bench", "bench_memo");
  if (!fs.existsSync(exe))
    throw new Error(`no ${exe}: make bench-web builds it`);
  const out = path.join(os.tmpdir(), `zerkol-bench-web-${process.pid}.json`);
  const filter = "^(FillList/first/1000000/|FillList/first/10000000/|Find/paired/10000000/|Swap/memo/10000000/|Memory/memo/10000000/)";
  const run = spawnSync(exe, [`--benchmark_filter=${filter}`, `--benchmark_out=${out}`, "--benchmark_out_format=json"],
                        { env: { ...process.env, QT_QPA_PLATFORM: "offscreen" }, encoding: "utf8" });
  // Its own goals, some of them for rows not run here, set its status: the
  // figures are what counts.
  if (!fs.existsSync(out))
    throw new Error(`bench_memo failed: ${run.stderr}`);
  const { benchmarks } = JSON.parse(fs.readFileSync(out, "utf8"));
  fs.rmSync(out, { force: true });
  const pick = (prefix, field = "real_time") => {
    const runs = benchmarks.filter((b) => b.run_name.startsWith(prefix) &&
                                          (b.run_type === "iteration" ? !benchmarks.some((o) => o.run_name === b.run_name && o.aggregate_name === "median")
                                                                      : b.aggregate_name === "median"));
    return runs.length ? runs[0][field] : undefined;
  };
  return {
    fill6: pick("FillList/first/1000000/"),
    fill7: pick("FillList/first/10000000/"),
    find7: pick("Find/paired/10000000/", "stream_ms"),
    swap7: pick("Swap/memo/10000000/"),
    perValue: pick("Memory/memo/10000000/", "bytes_per_value"),
  };
}

// The page's own figures, through its window in headless Chromium.
async function pageCommands(server) {
  const page = await open("chromium");
  try {
    const windows = async () => JSON.parse(await page.evaluate(() => {
      const module = qtLoader.module();
      return module.UTF8ToString(module._zerkol_accessible_tree());
    }));
    const find = (nodes, name) => {
      for (const node of nodes) {
        if (node.objectName === name)
          return node;
        const inner = find(node.children, name);
        if (inner)
          return inner;
      }
      return undefined;
    };
    const centre = ({ rect: [x, y, w, h] }) => [x + w / 2, y + h / 2];
    const click = async (name) => page.click(...centre(find(await windows(), name)));
    const until = async (test, timeout = 120000) => {
      const start = Date.now();
      for (;;) {
        const tree = await windows();
        if (test(tree))
          return tree;
        if (Date.now() - start > timeout)
          throw new Error("the page did not finish in time");
        await sleep(10);
      }
    };
    const idle = (t) => !t.some((w) => w.modal);
    const labels = (t) => ["Label1", "Label2", "Label3", "Label4"].map((n) => find(t, n)?.value ?? "").join(" ");
    const memory = () => page.evaluate(() => qtLoader.module().HEAP8.length);

    await page.goto(server.url);
    while ((await page.evaluate(() => document.body.dataset.state)) === "loading")
      await sleep(50);
    await until((t) => t.some((w) => w.objectName === "Form1"));
    const base = await memory();
    const timed = async (action, done) => {
      const before = await windows();
      const start = performance.now();
      await action();
      await until((t) => idle(t) && done(t, before));
      return performance.now() - start;
    };
    const fill = async (count) => {
      await click("SpinEdit1");
      await page.chord("Control", "a");
      await page.type(String(count));
      // The new list replaces the old one at once, when it is complete.
      return timed(() => click("Button1"),
                   (t, before) => !find(t, "Button3").disabled && find(t, "Memo1").length !== find(before, "Memo1").length);
    };
    const result = { fill6: [], fill7: [], find7: [], swap7: [] };
    // A list of 200 between, so that each fill starts from a short list as the
    // desktop's first fill does.
    for (let i = 0; i < 3; ++i) {
      await fill(200);
      result.fill6.push(await fill(1_000_000));
    }
    let grown = 0;
    for (let i = 0; i < 3; ++i) {
      await fill(200);
      result.fill7.push(await fill(10_000_000));
      grown = Math.max(grown, (await memory()) - base);
      result.find7.push(await timed(() => click("Button3"), (t) => labels(t).trim() !== "" && !find(t, "Button2").disabled));
      result.swap7.push(await timed(() => click("Button2"), (t, before) => labels(t) !== labels(before)));
    }
    return {
      fill6: median(result.fill6), fill7: median(result.fill7), find7: median(result.find7),
      swap7: median(result.swap7), perValue: grown / 10_000_000,
    };
  } finally {
    await page.close();
  }
}

// One fresh load: when each step of the start-up ended, in ms after navigation.
async function startup(engine, url, timeout = 120000) {
  const page = await open(engine);
  try {
    await page.goto(url);
    const start = Date.now();
    for (;;) {
      const t = await page.evaluate(() => {
        const probe = window.zerkolProbe;
        if (typeof probe.firstDraw !== "number")
          return undefined;
        const resource = (name) => performance.getEntriesByType("resource").find((e) => e.name.endsWith(name));
        const mark = (name) => performance.getEntriesByName(`zerkol:${name}`)[0]?.startTime;
        const s = probe.startup;
        return {
          script: resource("zerkol.js")?.responseEnd,
          download: resource("zerkol.wasm")?.responseEnd,
          compiled: s.compileStreamingEnd ?? s.compileEnd,
          instantiated: s.instantiateEnd ?? s.instantiateStreamingEnd,
          toolkit: mark("toolkit"),
          fonts: mark("fonts"),
          forms: mark("forms"),
          drawn: probe.firstDraw,
        };
      });
      if (t)
        return t;
      if (Date.now() - start > timeout)
        throw new Error("nothing drawn in two minutes");
      await sleep(50);
    }
  } finally {
    await page.close();
  }
}

const steps = ["download", "compiled", "instantiated", "toolkit", "fonts", "forms", "drawn"];

async function startups(engine, server) {
  const minimalUrl = new URL("cmake/minimal/asyncify/", server.url).href;
  const runs = { page: [], minimal: [] };
  for (let i = 0; i < 3; ++i) {
    runs.page.push(await startup(engine, server.url));
    runs.minimal.push(await startup(engine, minimalUrl));
  }
  const medians = (list) => Object.fromEntries(steps.map((s) => [s, list.every((r) => typeof r[s] === "number") ? median(list.map((r) => r[s])) : undefined]));
  return { page: medians(runs.page), minimal: medians(runs.minimal), drawn: runs.page.map((r) => r.drawn), baseline: runs.minimal.map((r) => r.drawn) };
}

const server = await serve(site);
const rows = [];
const lines = [];
try {
  console.log("bench-web: the desktop's figures (bench_memo)…");
  const d = desktop();
  console.log("bench-web: the page's commands in headless Chromium…");
  const p = await pageCommands(server);
  const row = (what, page, desk, unit, goal) => rows.push({ what, page, desk, unit, goal });
  row("fill+list 10^6 (ms)", p.fill6, d.fill6);
  row("fill+list 10^7 (ms)", p.fill7, d.fill7, "", 2);
  row("Find 10^7 (ms; page: click to result, desktop: the search)", p.find7, d.find7);
  row("Swap 10^7 (ms)", p.swap7, d.swap7);
  row("memory per value (bytes)", p.perValue, d.perValue);
  for (const engine of engines) {
    console.log(`bench-web: first drawing in ${engine}…`);
    try {
      const s = await startups(engine, server);
      row(`first drawing, ${engine} (ms; beside: the minimal page)`, s.page.drawn, s.minimal.drawn, "", 1.2);
      lines.push(`${engine}: where the time went (median ms after navigation; the page / the minimal page)`);
      for (const step of steps)
        lines.push(`  ${step.padEnd(13)} ${fmt(s.page[step]).padStart(6)} / ${fmt(s.minimal[step]).padStart(6)}`);
      lines.push(`  first drawings: ${s.drawn.map((v) => fmt(v)).join(", ")} against ${s.baseline.map((v) => fmt(v)).join(", ")}`);
    } catch (error) {
      lines.push(`${engine}: not measured: ${error.message}`);
    }
  }
} finally {
  await server.close();
}

console.log("");
console.log(`${"".padEnd(60)} ${"page".padStart(9)} ${"desktop".padStart(9)} ${"ratio".padStart(7)}  goal`);
let met = true;
for (const r of rows) {
  const ratio = r.page / r.desk;
  const ok = r.goal === undefined || ratio <= r.goal;
  met &&= ok;
  console.log(`${r.what.padEnd(60)} ${fmt(r.page, r.what.startsWith("memory") ? 1 : 0).padStart(9)} ` +
              `${fmt(r.desk, r.what.startsWith("memory") ? 1 : 0).padStart(9)} ${(fmt(ratio, 2) + "×").padStart(7)}  ` +
              `${r.goal === undefined ? "" : `≤ ${r.goal}× ${ok ? "met" : "MISSED"}`}`);
}
console.log("");
for (const line of lines)
  console.log(line);
process.exit(0);

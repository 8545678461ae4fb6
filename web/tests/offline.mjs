// The page against a host that answers badly, once a visit has kept it: a file
// cut short, damaged or refused is met with the kept copy, a new build that comes
// damaged is never kept in the old one's place, and a start with nothing to fall
// back on says in words what failed. Called by page-test.mjs with its helpers,
// after the service worker has kept the page.

// Problems a failed start must not leave: a promise nobody handled, an error
// thrown into the page. (The loader's own console line naming the failure is
// what a developer looks for, and is no such problem.)
const unhandled = (problems) => problems.filter((p) => !p.startsWith("console error:"));

async function workerSettled(page) {
  return page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    await registration.update().catch(() => {});
    while (registration.installing || registration.waiting || registration.active?.state !== "activated")
      await new Promise((resolve) => setTimeout(resolve, 50));
    return { keys: await caches.keys(), active: registration.active?.scriptURL };
  });
}

export async function hostAnswersBadly({ engine, page, server, site, step, check, load, state, shot, problems }) {
  await step("A bad answer from the host is met with the kept copy", async () => {
    // Once the page is kept, a file that comes cut short, damaged or refused
    // (it once failed the start: the module's body read twice, or a 503 passed
    // through and the page left blank).
    for (const [file, kind] of [["zerkol.wasm", "truncate"], ["zerkol.wasm", "corrupt"], ["zerkol.wasm", "503"],
                                ["zerkol.js", "truncate"], ["index.html", "503"]]) {
      server.fault(file, kind);
      await load(server.url);
      const left = await problems();
      check((await state()) === "running" && left.length === 0,
            `${file} ${kind}: the page opens from the kept copy${left.length ? ": " + left.join("; ") : ""}`);
      server.clearFaults();
    }
  });

  await step("A new build that comes damaged is not kept in the old one's place", async () => {
    // It once kept a module that did not validate and deleted the good copy, so
    // that the page failed offline until the host was back.
    for (const [file, kind] of [["zerkol.wasm", "corrupt"], ["zerkol.js", "truncate"]]) {
      const before = await workerSettled(page);
      server.rebuild();
      server.fault(file, kind, Infinity);
      await load(server.url);
      check((await state()) === "running", `${file} ${kind} in a new build: this visit runs the kept build`);
      const after = await workerSettled(page);
      check(after.keys.join() === before.keys.join() && after.active === before.active,
            `the kept build stays (${after.keys.join(", ")})`);
      server.cut();
      await load(server.url);
      check((await state()) === "running", "and opens offline");
      server.restore();
      server.clearFaults();
      server.unbuild();
    }
  });

  await step("A start with nothing kept says what failed", async () => {
    // Another origin of the same host: nothing kept there.
    const fresh = server.url.replace("127.0.0.1", "localhost");
    for (const [kind, said, words] of [["drop", /нет связи с сервером/, "no network"],
                                       ["corrupt", /повреждённой/, "a damaged download"],
                                       ["503", /сервер не отдал/, "the host refusing"]]) {
      server.fault("zerkol.wasm", kind, Infinity);
      await load(fresh);
      const text = await page.evaluate(() => document.getElementById("message").textContent);
      const left = unhandled(await problems());
      check((await state()) === "failed" && said.test(text),
            `${kind}: the page says it is ${words} (${text.slice(0, 90)}…)`);
      check(left.length === 0, `${kind}: nothing left unhandled${left.length ? ": " + left.join("; ") : ""}`);
      server.clearFaults();
    }
    await shot("start-failed");
    await page.goto(`file://${site}/index.html`);
    const text = await page.evaluate(() => document.getElementById("message").textContent);
    check((await state()) === "failed" && /веб-сервер/.test(text),
          `opened from a file, the page says it needs a web server (${text.slice(0, 60)}…)`);
    await shot("opened-from-file");
  });
  void engine;
}

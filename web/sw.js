// The page's service worker. It keeps every file of one build, so that after one
// visit the page opens without the network and can be installed as an app; a new
// build (another `build` below, which the build writes in) is kept in place of
// the old one once every file of it has come whole. A host that answers badly (an
// error, a file cut short or damaged) never gets past what was kept.
"use strict";
const build = "@BUILD@";
const files = [@FILES@];
// Each file's SHA-256 but the page's own, which a host may rewrite as it serves it.
const digests = @DIGESTS@;
const cacheName = `zerkol-${build}`;

const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, "0")).join("");

// A network answer read whole and checked: ok, as long as it says it is, with the
// digest `digest` (when one is known) and, for the module, a module. The body,
// or an Error saying what was wrong.
async function wholeAnswer(response, file, digest) {
  if (!response.ok)
    throw new Error(`${file}: ${response.status} ${response.statusText}`);
  const body = await response.arrayBuffer();
  const length = response.headers.get("Content-Length");
  if (length !== null && !response.headers.has("Content-Encoding") && Number(length) !== body.byteLength)
    throw new Error(`${file}: ${body.byteLength} of ${length} bytes`);
  if (digest !== undefined && hex(await crypto.subtle.digest("SHA-256", body)) !== digest)
    throw new Error(`${file}: not the file of its build`);
  if (file.endsWith(".wasm") && !WebAssembly.validate(body))
    throw new Error(`${file}: not a valid module`);
  return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
}

self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    // Past the browser's own cache: the files of this build, not older copies.
    // Nothing is kept until all of them have come whole, so a build that comes
    // damaged leaves the kept one as it was, and the next visit tries again.
    const answers = await Promise.all(files.map(async (file) =>
      [file, await wholeAnswer(await fetch(new Request(file, { cache: "reload" })), file, digests[file])]));
    const cache = await caches.open(cacheName);
    try {
      for (const [file, answer] of answers)
        await cache.put(file, answer);
    } catch (error) {
      await caches.delete(cacheName);
      throw error;
    }
    await self.skipWaiting();
  })());
});

self.addEventListener("activate", (event) => {
  event.waitUntil((async () => {
    for (const key of await caches.keys()) {
      if (key.startsWith("zerkol-") && key !== cacheName)
        await caches.delete(key);
    }
    await self.clients.claim();
  })());
});

// Where the files lie: beside the worker.
const scope = new URL("./", self.location).pathname;
const kept = (request) => caches.match(request, { cacheName, ignoreSearch: true });

// The files a page of this build loads, as one build: the host's own worker
// names the digests of what the host now serves. Where they are this build's,
// the kept files are the same ones and are served at once; where the host has
// another build, its files are fetched and checked against its digests, and
// served only if every one came whole, else the kept build is. Chosen once for
// each page, so that a page never gets the script of one build and the module
// of another.
const choices = new Map();

async function hostBuild() {
  const response = await fetch(new Request("sw.js", { cache: "no-store" }));
  if (!response.ok)
    throw new Error(`sw.js: ${response.status}`);
  const source = await response.text();
  const found = /^const digests = (\{.*\});$/m.exec(source);
  if (!found)
    throw new Error("sw.js names no digests");
  return JSON.parse(found[1]);
}

async function choose() {
  try {
    const host = await hostBuild();
    const moduleFiles = Object.keys(digests);
    if (moduleFiles.every((file) => host[file] === digests[file]))
      return "kept";
    const answers = new Map();
    await Promise.all(Object.keys(host).map(async (file) => {
      answers.set(file, await wholeAnswer(await fetch(new Request(file, { cache: "no-cache" })), file, host[file]));
    }));
    return answers;
  } catch (error) {
    console.warn(`The page opens from what was kept: ${error.message}`);
    return "kept";
  }
}

function choiceFor(clientId) {
  let choice = choices.get(clientId);
  if (!choice) {
    choice = choose();
    choices.set(clientId, choice);
    // A page loads its files within moments; a reload is another page.
    setTimeout(() => choices.delete(clientId), 60000);
  }
  return choice;
}

async function answer(request, clientId) {
  const copy = await kept(request);
  // Not this build's (or nothing kept yet): the network as it answers.
  if (!copy)
    return fetch(request);
  const file = decodeURIComponent(new URL(request.url).pathname).slice(scope.length);
  if (digests[file] !== undefined) {
    const choice = await choiceFor(clientId);
    return choice === "kept" ? copy : (choice.get(file)?.clone() ?? copy);
  }
  // The page itself: the network first, so that a visit shows a new build as
  // soon as the host has it; what was kept when the network fails or errs.
  try {
    return await wholeAnswer(await fetch(request), file, undefined);
  } catch (error) {
    return copy;
  }
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin)
    return;
  event.respondWith(answer(request, event.clientId || event.resultingClientId || ""));
});

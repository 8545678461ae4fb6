// The page's service worker. It keeps every file of one build, so that after one
// visit the page opens without the network and can be installed as an app; a new
// build (another `build` below, which the build writes in) is kept in place of
// the old one as soon as a visit sees it.
"use strict";
const build = "@BUILD@";
const files = [@FILES@];
const cacheName = `zerkol-${build}`;

self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(cacheName);
    // Past the browser's own cache: the files of this build, not older copies.
    await cache.addAll(files.map((file) => new Request(file, { cache: "reload" })));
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

// The network first, so that a visit shows a new build as soon as the host has
// it; what was kept when the network fails.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin)
    return;
  event.respondWith((async () => {
    try {
      return await fetch(request);
    } catch (error) {
      const kept = await caches.match(request, { cacheName, ignoreSearch: true });
      if (kept)
        return kept;
      throw error;
    }
  })());
});

// A static server on this machine only, serving a folder as any static web host
// does. Into every page it serves it writes the page probe (probe.js) first thing,
// so that each engine's page records its problems and its first drawing the same
// way. `cut()` drops every connection and refuses new ones, as a network gone down;
// `rebuild()` serves the page as a next build would be (another build in the
// service worker, the page marked data-build="next"), `unbuild()` the real one again.
// `fault(file, kind, times)` answers the next `times` requests for a file badly:
// "truncate" (its first 1/13, sent as if whole), "corrupt" (bytes overwritten in
// its middle), "503" (the host refusing), "drop" (the connection dropped, as no
// network); `clearFaults()` ends them.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const types = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
  ".svg": "image/svg+xml", ".png": "image/png", ".txt": "text/plain; charset=utf-8",
  ".webmanifest": "application/manifest+json",
};

const probe = fs.readFileSync(new URL("probe.js", import.meta.url), "utf8");

export async function serve(root) {
  root = path.resolve(root);
  const sockets = new Set();
  let up = true;
  let next = false;
  const faults = new Map();
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = path.join(root, name.endsWith("/") ? name + "index.html" : name);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    const type = types[path.extname(file)] ?? "application/octet-stream";
    // A host that revalidates: every visit asks, so a new build is seen at once.
    const headers = { "Content-Type": type, "Cache-Control": "no-cache" };
    const fault = faults.get(path.relative(root, file));
    if (fault && fault.times > 0) {
      fault.times -= 1;
      if (fault.kind === "drop") {
        request.socket.destroy();
        return;
      }
      if (fault.kind === "503") {
        response.writeHead(503, "Service Unavailable", { "Content-Type": "text/plain" }).end("busy");
        return;
      }
      const bytes = fs.readFileSync(file);
      const bad = fault.kind === "truncate" ? bytes.subarray(0, Math.ceil(bytes.length / 13)) : Buffer.from(bytes);
      if (fault.kind === "corrupt")
        bad.fill(0xa5, bad.length >> 1, (bad.length >> 1) + 4096);
      response.writeHead(200, headers).end(bad);
      return;
    }
    if (type.startsWith("text/html")) {
      let page = fs.readFileSync(file, "utf8").replace("<head>", `<head><script>${probe}</script>`);
      if (next)
        page = page.replace("<html", '<html data-build="next"');
      response.writeHead(200, headers).end(page);
      return;
    }
    if (next && path.basename(file) === "sw.js") {
      response.writeHead(200, headers).end(fs.readFileSync(file, "utf8").replace('const build = "', 'const build = "next-'));
      return;
    }
    response.writeHead(200, headers);
    fs.createReadStream(file).pipe(response);
  });
  server.on("connection", (socket) => {
    if (!up) {
      socket.destroy();
      return;
    }
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {
    url,
    cut() {
      up = false;
      for (const socket of sockets)
        socket.destroy();
    },
    restore() {
      up = true;
    },
    rebuild() {
      next = true;
    },
    unbuild() {
      next = false;
    },
    fault(file, kind, times = 1) {
      faults.set(file, { kind, times });
    },
    clearFaults() {
      faults.clear();
    },
    close() {
      for (const socket of sockets)
        socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

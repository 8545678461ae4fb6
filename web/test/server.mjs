// A static server on this machine only, serving a folder as any static web host
// does. Into every page it serves it writes the page probe (probe.js) first thing,
// so that each engine's page records its problems and its first drawing the same
// way. `cut()` drops every connection and refuses new ones, as a network gone down;
// `rebuild()` serves the page as a next build would be (another build in the
// service worker, the page marked data-build="next"), `unbuild()` the real one again.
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
    close() {
      for (const socket of sockets)
        socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

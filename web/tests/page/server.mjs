// Serves web/dist on loopback the way the core's custom scheme does: the same
// path lookup, the same content types and the same content-security policy
// header on HTML.
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, normalize, sep } from "node:path";

export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' asset: http://asset.localhost https: data:; " +
  "media-src https://*.cdninstagram.com https://*.fbcdn.net; connect-src 'self' ipc: http://ipc.localhost";

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".wasm": "application/wasm",
  ".json": "application/json",
};

async function tryRead(root, relative) {
  const full = normalize(join(root, relative));
  if (!full.startsWith(root + sep)) return null;
  try {
    return { path: full, bytes: await readFile(full) };
  } catch {
    return null;
  }
}

/** Resolves a request path the way the core does, ending at index.html. */
async function lookup(root, rawPath) {
  let path;
  try {
    path = decodeURIComponent(rawPath);
  } catch {
    path = rawPath;
  }
  path = path.replace(/\/$/, "").replace(/^\//, "");
  if (path === "") path = "index.html";
  return (
    (await tryRead(root, path)) ??
    (await tryRead(root, `${path}.html`)) ??
    (await tryRead(root, `${path}/index.html`)) ??
    (await tryRead(root, "index.html"))
  );
}

/**
 * Starts the server on 127.0.0.1 with a free port; resolves to {origin, close, requests}.
 * `extra` maps a path to an HTML text served in place of the build (for checks of the harness).
 */
export async function serveDist(root, extra = {}) {
  const requests = [];
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    requests.push(url.pathname);
    const fixture = Object.hasOwn(extra, url.pathname) ? { path: "fixture.html", bytes: extra[url.pathname] } : null;
    const found = fixture ?? (await lookup(root, url.pathname));
    if (!found) {
      res.writeHead(404).end();
      return;
    }
    const type = TYPES[extname(found.path)] ?? "application/octet-stream";
    const headers = { "content-type": type, "cache-control": "no-store" };
    if (type === "text/html") headers["content-security-policy"] = CONTENT_SECURITY_POLICY;
    res.writeHead(200, headers).end(found.bytes);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

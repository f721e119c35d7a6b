// Posts name their preview images on the provider's media hosts, which page tests and
// benchmarks must not reach. This stands in for a thumbnail cache: an https server on
// loopback, with a throw-away self-signed certificate made for this run, answering every
// path with the same small image, and the Chromium switches that send those hosts to it
// and trust that one certificate. The page and its content-security policy see the
// image addresses exactly as the archive gives them; no request is intercepted.
import { execFileSync } from "node:child_process";
import { createHash, X509Certificate } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";

/** The media hosts that preview images are named on: the fake archive's and the worker's benchmark seed's. */
export const THUMBNAIL_HOSTS = ["cdn.example"];

const SIZE = 96; // a 48-pixel thumbnail at twice the pixel density

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A SIZE × SIZE opaque PNG with a gradient, so that decoding it is real work, as a photo's thumbnail is. */
export function thumbnailPng() {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(SIZE, 0);
  header.writeUInt32BE(SIZE, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB, not interlaced
  const rows = Buffer.alloc(SIZE * (1 + SIZE * 3));
  for (let y = 0; y < SIZE; y += 1) {
    const row = y * (1 + SIZE * 3);
    for (let x = 0; x < SIZE; x += 1)
      rows.set([Math.floor((x * 255) / SIZE), Math.floor((y * 255) / SIZE), ((x + y) * 97) % 256], row + 1 + x * 3);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/**
 * Starts the stand-in on 127.0.0.1 with a free port. Answers {browserArgs, requests, close}:
 * `browserArgs` are for launchBrowser({ args }); `requests` counts the images asked for.
 */
export async function serveThumbnails() {
  const dir = mkdtempSync(join(tmpdir(), "zadodad-thumbnails-"));
  const key = join(dir, "key.pem");
  const cert = join(dir, "cert.pem");
  try {
    execFileSync(
      "openssl",
      [
        "req",
        "-x509",
        "-newkey",
        "ec",
        "-pkeyopt",
        "ec_paramgen_curve:prime256v1",
        "-nodes",
        "-days",
        "1",
        "-subj",
        `/CN=${THUMBNAIL_HOSTS[0]}`,
        "-addext",
        `subjectAltName=${THUMBNAIL_HOSTS.map((host) => `DNS:${host}`).join(",")}`,
        "-keyout",
        key,
        "-out",
        cert,
      ],
      { stdio: "ignore" },
    );
    const pem = { key: readFileSync(key), cert: readFileSync(cert) };
    const image = thumbnailPng();
    const counter = { requests: 0 };
    const server = createServer(pem, (req, res) => {
      counter.requests += 1;
      // Fetched afresh on every page, as a page of a new run would find them.
      res.writeHead(200, { "content-type": "image/png", "cache-control": "no-store" }).end(image);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const { port } = server.address();
    // Chromium trusts a certificate named here by its public key's hash, and only that one.
    const spki = createHash("sha256")
      .update(new X509Certificate(pem.cert).publicKey.export({ type: "spki", format: "der" }))
      .digest("base64");
    return {
      browserArgs: [
        `--host-resolver-rules=${THUMBNAIL_HOSTS.map((host) => `MAP ${host} 127.0.0.1:${port}`).join(", ")}`,
        `--ignore-certificate-errors-spki-list=${spki}`,
      ],
      get requests() {
        return counter.requests;
      },
      close: () =>
        new Promise((resolve) => {
          server.closeAllConnections();
          server.close(() => resolve());
        }),
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

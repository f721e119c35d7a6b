// The build output the core compiles in: a start-up page with no inline code
// and assets that refer only to each other by absolute "/assets/" paths.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const DIST = fileURLToPath(new URL("../../dist/", import.meta.url));
const html = readFileSync(`${DIST}index.html`, "utf8");
const assets = readdirSync(`${DIST}assets`);

test("the start-up page has no inline script or style", () => {
  for (const script of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)) {
    assert.match(script[1], /\btype="module"/);
    assert.match(script[1], /\bsrc="\/assets\/index-[A-Za-z0-9_-]{8}\.js"/);
    assert.equal(script[2].trim(), "", "a script must not carry code");
  }
  assert.equal([...html.matchAll(/<script\b/g)].length, 1);
  assert.doesNotMatch(html, /<style\b/);
  assert.doesNotMatch(html, /\sstyle=/);
  assert.doesNotMatch(html, /\son[a-z]+=/i);
});

test("the start-up page carries the placeholder and its head", () => {
  assert.match(html, /<html lang="en">/);
  assert.match(html, /<meta name="theme-color" content="#f7f7f5"/);
  assert.match(html, /<title>Zadodad<\/title>/);
  assert.match(
    html,
    /<div id="root"><main data-slot="frontend-startup" role="status" aria-label="Zadodad"><img src="data:image\/png;base64,[A-Za-z0-9+/=]+" width="32" height="32" alt="" \/><span>Zadodad<\/span><\/main><\/div>/,
  );
  assert.match(html, /<link rel="stylesheet" crossorigin href="\/assets\/index-[A-Za-z0-9_-]{8}\.css">/);
  assert.match(html, /<link rel="modulepreload" crossorigin href="\/assets\/jsx-runtime-[A-Za-z0-9_-]{8}\.js">/);
  assert.match(html, /<link rel="modulepreload" crossorigin href="\/assets\/preload-helper-[A-Za-z0-9_-]{8}\.js">/);
});

test("the start-up page preloads the React runtime and the boot chunk, and nothing else", () => {
  const preloads = [
    ...html.matchAll(/<link rel="modulepreload"[^>]*href="\/assets\/([a-z-]+)-[A-Za-z0-9_-]{8}\.js">/g),
  ];
  assert.deepEqual(
    preloads.map((match) => match[1]),
    ["jsx-runtime", "preload-helper"],
  );
  assert.equal([...html.matchAll(/rel="modulepreload"/g)].length, 2);
  // The bundler's own helpers live in the React runtime chunk, not in a start-up file of their own.
  assert.deepEqual(
    assets.filter((file) => /^rolldown-runtime-/.test(file)),
    [],
  );
});

test("every asset path named anywhere in the build exists, and none is relative", () => {
  const texts = [
    html,
    ...assets.filter((f) => /\.(js|css)$/.test(f)).map((f) => readFileSync(`${DIST}assets/${f}`, "utf8")),
  ];
  for (const text of texts) {
    for (const [, name] of text.matchAll(/\/assets\/([A-Za-z0-9._-]+)/g)) {
      assert.ok(existsSync(`${DIST}assets/${name}`), `missing /assets/${name}`);
    }
  }
  assert.doesNotMatch(html, /(href|src)="(?!\/assets\/|data:)/);
  for (const file of assets) assert.match(file, /^[a-z0-9.-]+-[A-Za-z0-9_-]{8}\.(js|css|wasm|png)$/);
});

test("the application chunk is not part of the start-up", () => {
  const app = assets.find((f) => /^zadodad-app-.*\.js$/.test(f));
  assert.ok(app, "the application chunk is built");
  assert.doesNotMatch(html, new RegExp(app));
});

// The files a start evaluates before the first frame: the entry, the files the
// page preloads, and whatever those import statically.
function startupFiles() {
  const files = new Set();
  const queue = [...html.matchAll(/(?:src|href)="\/assets\/([A-Za-z0-9._-]+\.js)"/g)].map((match) => match[1]);
  while (queue.length > 0) {
    const file = queue.pop();
    if (files.has(file)) continue;
    files.add(file);
    const code = readFileSync(`${DIST}assets/${file}`, "utf8");
    for (const [, name] of code.matchAll(
      /(?:^|[;\s])import\s*(?:[^"'`()]*?from\s*)?["']\.\/([A-Za-z0-9._-]+\.js)["']/g,
    )) {
      queue.push(name);
    }
  }
  return files;
}

test("the start-up evaluates neither the validation library nor the date libraries", () => {
  const files = startupFiles();
  assert.ok(
    [...files].some((f) => /^preload-helper-/.test(f)),
    "the boot chunk is part of the start-up",
  );
  assert.ok(
    [...files].some((f) => /^jsx-runtime-/.test(f)),
    "the static imports are followed",
  );
  // Texts each library carries in its built code.
  const markers = { zod: "ZodError", "date-fns": "Invalid time value" };
  for (const file of files) {
    const code = readFileSync(`${DIST}assets/${file}`, "utf8");
    for (const [library, marker] of Object.entries(markers)) {
      assert.ok(!code.includes(marker), `${file} carries ${library}`);
    }
  }
  // Each is still built, with the code that uses it.
  for (const marker of Object.values(markers)) {
    assert.ok(
      assets.some((f) => f.endsWith(".js") && readFileSync(`${DIST}assets/${f}`, "utf8").includes(marker)),
      `some chunk carries "${marker}"`,
    );
  }
});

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

"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { KeySet, hashBytes } = require("../src/archive/transfer/key-set");

const hash = (text) => hashBytes(Buffer.from(text), 0, Buffer.byteLength(text));

test("a key set tells a repeated key from a different one, whatever their hashes and bytes", () => {
  const long = "x".repeat(70_000);
  const cases = [
    ["the same key", "threads\n1", "threads\n1", false],
    ["a shared hash", "threads\n17900000001412789", "threads\n17900000001649192", true],
    ["one key the start of the other", "threads\n12", "threads\n123", true],
    ["the empty key twice", "", "", false],
    ["CJK and emoji", "threads\n東京😀", "threads\n東京😀", false],
    ["one character apart outside ASCII", "threads\n東京😀", "threads\n東京😁", true],
    ["lone surrogates", "a\ud800", "a\ud801", true],
    ["a lone surrogate twice", "a\ud800", "a\ud800", false],
    ["longer than a stored length", long, long, false],
    ["long keys one character apart", long, `${long}y`, true],
  ];
  assert.equal(hash(cases[1][1]), hash(cases[1][2]));
  for (const [name, first, second, different] of cases) {
    const set = new KeySet();
    assert.equal(set.add(first), true, name);
    assert.equal(set.add(second), different, name);
    assert.equal(set.add(first), false, name);
    assert.equal(set.size, different ? 2 : 1, name);
  }
});

test("a key set answers as a Set does over many keys, across its chunks and growth", () => {
  // A seeded mix of short and long keys, ASCII and not, a third of them repeats.
  let seed = 7;
  const random = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed / 2 ** 32;
  };
  const alphabet = ["a", "b", "7", "\n", "é", "東", "😀"];
  const made = [];
  const keys = new KeySet();
  const model = new Set();
  for (let i = 0; i < 20_000; i += 1) {
    let key;
    if (made.length > 0 && random() < 1 / 3) key = made[Math.floor(random() * made.length)];
    else {
      const length = random() < 0.9 ? Math.floor(random() * 30) : Math.floor(random() * 2000);
      key = Array.from({ length }, () => alphabet[Math.floor(random() * alphabet.length)]).join("");
      made.push(key);
    }
    const added = !model.has(key);
    model.add(key);
    assert.equal(keys.add(key), added, `key ${i}`);
  }
  assert.equal(keys.size, model.size);
  for (const key of made) assert.equal(keys.add(key), false);
});

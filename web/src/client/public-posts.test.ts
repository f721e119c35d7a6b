import { describe, expect, it } from "vitest";
import { openableAddress } from "./public-posts";

describe("the openable address of a result", () => {
  it.each([
    ["https://www.threads.net/@amy/post/1", "https://www.threads.net/@amy/post/1"],
    ["https://threads.net/@amy/post/1", "https://threads.net/@amy/post/1"],
    ["https://threads.com/@amy/post/1", "https://threads.com/@amy/post/1"],
    ["https://www.threads.com/@amy/post/1", "https://www.threads.com/@amy/post/1"],
    ["  https://WWW.Threads.NET/@amy/post/1\n", "https://www.threads.net/@amy/post/1"],
    ["https://www.threads.net:443/@amy/post/1", "https://www.threads.net/@amy/post/1"],
    ["https://threads.net", "https://threads.net/"],
    ["http://www.threads.net/@amy/post/1", null],
    ["https://www.threads.net:8443/@amy/post/1", null],
    ["https://amy@www.threads.net/@amy/post/1", null],
    ["https://amy:secret@www.threads.net/@amy/post/1", null],
    ["https://evil.example/@amy/post/1", null],
    ["https://threads.net.evil.example/@amy", null],
    ["https://m.threads.net/@amy/post/1", null],
    ["https://www.instagram.com/p/1", null],
    ["javascript:alert(1)", null],
    ["/@amy/post/1", null],
    ["   ", null],
    ["", null],
    [null, null],
    [undefined, null],
  ])("%j → %j", (permalink, expected) => {
    expect(openableAddress(permalink)).toBe(expected);
  });
});

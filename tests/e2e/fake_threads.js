"use strict";
// The worker's own stand-in for the Threads service, as a program for the
// end-to-end cases: it serves the account the fake broker hands out (its
// access token, user id and username) on 127.0.0.1. It prints its base
// address on its first line of output and the ids of the account's posts, as
// a JSON list, on its second; it serves until its standard input closes.
//
//   node tests/e2e/fake_threads.js '{"postCount": 12, "pageSize": 5, "holdPage": 2}'
//
// With `holdPage` the n-th page of the account's threads stays unanswered
// until a line "release" arrives on standard input, so that a case can see an
// import in the middle of its run. With `captions` the first posts (the newest)
// get those texts in place of their short made-up ones.
const readline = require("node:readline");
const { makePosts, startFakeProvider } = require("../../worker/test/fake-provider.js");

const ACCOUNT = { token: "THAAfake-access-token", userId: "17841400000000001", username: "archive.owner" };

async function main() {
  const { holdPage, postCount = 12, captions = [], ...options } = JSON.parse(process.argv[2] || "{}");
  const posts = makePosts(postCount, { userId: ACCOUNT.userId, username: ACCOUNT.username });
  captions.forEach((text, index) => {
    posts[index].text = text;
  });
  // Bounded like the broker: the case's own time-out ends it sooner.
  const fake = await startFakeProvider({ ...ACCOUNT, posts, deadlineMs: 900_000, ...options });
  if (holdPage) fake.inject({ path: "/me/threads", nth: holdPage }, { hold: true });
  process.stdout.write(`${fake.baseUrl}\n${JSON.stringify(posts.map((post) => post.id))}\n`);
  const input = readline.createInterface({ input: process.stdin });
  input.on("line", (line) => {
    if (line.trim() === "release") fake.releaseHeld();
  });
  input.on("close", () => fake.close().then(() => process.exit(0)));
}

main().catch((error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});

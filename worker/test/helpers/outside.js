"use strict";
// Other programs on the archive (outside-connection.js), and the POSIX locks a
// process holds on a file as /proc/locks lists them.
const fs = require("node:fs");
const path = require("node:path");
const { fork } = require("node:child_process");

const SCRIPT = path.join(__dirname, "outside-connection.js");

// Starts one; resolves once it has opened and closed the archive once.
async function startOutsideConnection(t, database, mode) {
  const child = fork(SCRIPT, [database, mode], { stdio: ["ignore", "ignore", "inherit", "ipc"] });
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  t.after(() => child.kill("SIGKILL"));
  const answer = (message) =>
    new Promise((resolve, reject) => {
      const onExit = () => reject(new Error(`the ${mode} connection ended`));
      child.once("exit", onExit);
      child.once("message", (reply) => {
        child.off("exit", onExit);
        resolve(reply);
      });
      child.send(message);
    });
  const connection = {
    mode,
    // Resolves once it has opened and closed the archive again.
    next: () => answer("next"),
    // Ends it: { rounds, errors }.
    async stop() {
      const reply = await answer("stop");
      await exited;
      return reply;
    },
  };
  await connection.next();
  return connection;
}

const PROC_LOCKS = "/proc/locks";
const hasProcLocks = fs.existsSync(PROC_LOCKS);

// The kernel's major and minor numbers of a stat's device, as /proc/locks writes them.
function deviceText(dev) {
  const d = BigInt(dev);
  const major = ((d >> 8n) & 0xfffn) | ((d >> 32n) & ~0xfffn);
  const minor = (d & 0xffn) | ((d >> 12n) & ~0xffn);
  return `${major.toString(16).padStart(2, "0")}:${minor.toString(16).padStart(2, "0")}`;
}

// The POSIX locks process `pid` holds on `file`: "READ 128 128" and the like.
// The kernel writes /proc/locks a page per read and goes on by position, so
// while other processes take and drop locks (the other test files) one read
// of it can skip a line: a lock counts as held when any of a few reads lists it.
function locksOn(pid, file, reads = 3) {
  const { dev, ino } = fs.statSync(file);
  const where = `${deviceText(dev)}:${ino}`;
  const seen = new Set();
  for (let i = 0; i < reads; i += 1) {
    for (const line of fs.readFileSync(PROC_LOCKS, "utf8").split("\n")) {
      const f = line.trim().split(/\s+/);
      if (f[1] === "POSIX" && f[4] === String(pid) && f[5] === where) seen.add(`${f[3]} ${f[6]} ${f[7]}`);
    }
  }
  return [...seen].sort();
}

// What SQLite's connections in process `pid` hold on the archive and its -shm file.
function archiveLocks(pid, database) {
  return { database: locksOn(pid, database), shm: locksOn(pid, `${database}-shm`) };
}

// The locks of `held` (archiveLocks) that `now` lacks, per file. (A
// connection may hold more for a moment: only a lock gone counts.)
function locksLost(held, now) {
  return Object.fromEntries(
    Object.entries(held).map(([file, locks]) => [file, locks.filter((l) => !now[file].includes(l))]),
  );
}

module.exports = { startOutsideConnection, hasProcLocks, locksOn, archiveLocks, locksLost };

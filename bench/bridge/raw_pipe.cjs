'use strict';
// The baseline: a node parent talking to the same echo worker over a plain
// pipe, with the same frames, the same counts and the same concurrency.
// Usage: node raw_pipe.cjs <worker> <sequential> <concurrent tasks> <requests per task>
const { spawn } = require('node:child_process');

const [worker, sequential, tasks, perTask] = process.argv.slice(2);
const child = spawn(process.execPath, [worker], { stdio: ['pipe', 'pipe', 'ignore'], env: {} });

const waiting = new Map();
let pending = '';
child.stdout.on('data', (chunk) => {
  pending += chunk.toString('utf8');
  let at;
  while ((at = pending.indexOf('\n')) >= 0) {
    const frame = JSON.parse(pending.slice(0, at));
    pending = pending.slice(at + 1);
    const done = waiting.get(frame.id);
    if (done) {
      waiting.delete(frame.id);
      done(frame.result);
    }
  }
});

let next = 0;
function request(payload) {
  const id = `bench-request-${++next}`;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    child.stdin.write(JSON.stringify({ version: 1, id, operation: 'bench.echo', payload }) + '\n');
  });
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

(async () => {
  const payload = { n: 1, text: 'small' };
  for (let i = 0; i < 200; i++) await request(payload); // warm-up
  const micros = [];
  for (let i = 0; i < Number(sequential); i++) {
    const t0 = process.hrtime.bigint();
    await request(payload);
    micros.push(Number(process.hrtime.bigint() - t0) / 1000);
  }
  micros.sort((a, b) => a - b);

  const t0 = process.hrtime.bigint();
  await Promise.all(
    Array.from({ length: Number(tasks) }, async () => {
      for (let i = 0; i < Number(perTask); i++) await request(payload);
    }),
  );
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  const total = Number(tasks) * Number(perTask);
  console.log(JSON.stringify({ p50: percentile(micros, 50), p99: percentile(micros, 99), throughput: total / seconds }));
  child.stdin.end();
})();

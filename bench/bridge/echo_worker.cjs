'use strict';
// A trivial worker for the bridge benchmark: answers every request with its
// own payload.
let pending = '';
process.stdin.on('data', (chunk) => {
  pending += chunk.toString('utf8');
  let at;
  let out = '';
  while ((at = pending.indexOf('\n')) >= 0) {
    const frame = JSON.parse(pending.slice(0, at));
    pending = pending.slice(at + 1);
    if (frame.type === 'cancel') continue;
    out += JSON.stringify({ version: 1, id: frame.id, ok: true, result: frame.payload }) + '\n';
  }
  if (out) process.stdout.write(out);
});
process.stdin.on('end', () => process.exit(0));

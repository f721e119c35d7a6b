'use strict';
// A stand-in for the archive worker that the bridge tests drive through the
// line protocol. Operations named "test.*" make it answer, stay silent,
// write raw text, report progress, exit or crash on request.

const received = [];
// Every request of an operation other than "test.*", in arrival order, as
// {id, payload}: what the core's commands sent.
const requests = {};
const state = { jobs: [], replies: {}, ignoreStdinEnd: false };

function write(text) {
  process.stdout.write(text);
}

function respond(id, body) {
  write(JSON.stringify({ version: 1, id, ...body }) + '\n');
}

// A response line of exactly `size` bytes including its line feed.
function responseOfSize(id, size) {
  const empty = JSON.stringify({ version: 1, id, ok: true, result: '' }) + '\n';
  return JSON.stringify({ version: 1, id, ok: true, result: 'x'.repeat(size - empty.length) }) + '\n';
}

function handle(line) {
  received.push(line);
  let frame;
  try {
    frame = JSON.parse(line);
  } catch {
    return;
  }
  if (frame.type === 'cancel') return;
  const { id, operation } = frame;
  const payload = frame.payload;
  if (typeof operation === 'string' && !operation.startsWith('test.')) {
    (requests[operation] ??= []).push({ id, payload });
  }
  // Any operation can be left unanswered.
  if (payload && payload.silent) return;
  switch (operation) {
    case 'test.echo':
      return respond(id, { ok: true, result: payload });
    case 'test.null':
      return respond(id, { ok: true, result: null });
    case 'test.absent':
      return respond(id, { ok: true });
    case 'test.fail':
      return respond(id, { ok: false, error: { key: payload.key } });
    case 'test.fail_without_key':
      return respond(id, { ok: false });
    case 'test.identity':
      return respond(id, {
        ok: true,
        result: { argv0: process.argv0, args: process.argv.slice(1), env: process.env, pid: process.pid },
      });
    case 'test.received':
      // Every line read so far, this request's own included.
      return respond(id, { ok: true, result: received.slice() });
    case 'test.requests':
      // The requests of the operation named in the payload.
      return respond(id, { ok: true, result: requests[payload.operation] ?? [] });
    case 'test.line_size':
      return respond(id, { ok: true, result: Buffer.byteLength(line) });
    case 'test.silent':
      if (payload && payload.crash) process.exit(3);
      return;
    case 'test.late':
      // Answers the earlier request named in the payload, then this one.
      respond(payload.answer, { ok: true, result: 'late' });
      return respond(id, { ok: true, result: 'done' });
    case 'test.write':
      // Raw text first (progress events, foreign responses, garbage), then
      // the answer, unless told to stop after the text.
      write(payload.text);
      if (!payload.thenSilent) respond(id, { ok: true, result: 'written' });
      return;
    case 'test.reply_of_size':
      return write(responseOfSize(id, payload.size));
    case 'test.ignore_stdin_end':
      state.ignoreStdinEnd = true;
      process.on('SIGTERM', () => {});
      return respond(id, { ok: true, result: null });
    case 'test.exit_later':
      setTimeout(() => process.exit(0), 100);
      return respond(id, { ok: true, result: null });
    case 'test.close_input':
      // Stays alive with its input closed, so the next write to it fails.
      state.ignoreStdinEnd = true;
      process.stdin.destroy();
      require('node:fs').closeSync(0);
      setInterval(() => {}, 1000);
      return respond(id, { ok: true, result: null });
    case 'test.pause_input':
      // Stops reading its input until SIGUSR2, so that a long line written
      // to it stalls once the pipe is full.
      // (A paused input keeps nothing alive: the timer does, meanwhile.)
      {
        const alive = setInterval(() => {}, 1000);
        process.once('SIGUSR2', () => {
          clearInterval(alive);
          process.stdin.resume();
        });
      }
      respond(id, { ok: true, result: null });
      process.stdin.pause();
      return;
    case 'test.deaf':
      // Answers, then never reads its input again and stays alive: the
      // pipe fills up and every later write to it stalls.
      respond(id, { ok: true, result: null });
      process.stdin.pause();
      process.stdin.removeAllListeners('data');
      state.ignoreStdinEnd = true;
      setInterval(() => {}, 1000);
      return;
    case 'test.set_jobs':
      state.jobs = payload;
      return respond(id, { ok: true, result: null });
    case 'test.script':
      // {operation: response body}: how later requests of those operations
      // are answered, e.g. {"archive.list_accounts": {"ok": true, "result": []}};
      // {"silent": true} leaves them unanswered.
      Object.assign(state.replies, payload);
      return respond(id, { ok: true, result: null });
    default:
      if (Object.hasOwn(state.replies, operation)) {
        if (state.replies[operation].silent) return;
        return respond(id, state.replies[operation]);
      }
      if (operation === 'archive.sync_jobs') return respond(id, { ok: true, result: state.jobs });
      return respond(id, { ok: false, error: { key: 'native.error.sidecarProtocol' } });
  }
}

let pending = '';
process.stdin.on('data', (chunk) => {
  pending += chunk.toString('utf8');
  let at;
  while ((at = pending.indexOf('\n')) >= 0) {
    const line = pending.slice(0, at);
    pending = pending.slice(at + 1);
    handle(line);
  }
});
process.stdin.on('end', () => {
  if (state.ignoreStdinEnd) {
    setInterval(() => {}, 1000);
    return;
  }
  process.exit(0);
});

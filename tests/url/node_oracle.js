'use strict';
// Reads one JSON request per line from the file named first and writes one
// JSON answer per line to the file named second, using Node's own URL and
// URLSearchParams as the reference.
//   {"kind":"url","input":..., "base":...?} -> {"ok":false} or the URL's parts
//   {"kind":"form","input":...}             -> {"pairs":[[n,v]...],"serialized":...}
const fs = require('node:fs');

const [inputPath, outputPath] = process.argv.slice(2);
const lines = fs.readFileSync(inputPath, 'utf8').split('\n').filter((line) => line.length > 0);
const answers = lines.map((line) => {
  const request = JSON.parse(line);
  if (request.kind === 'form') {
    const params = new URLSearchParams(request.input);
    return { pairs: [...params], serialized: params.toString() };
  }
  let url;
  try {
    url = request.base === undefined ? new URL(request.input) : new URL(request.input, request.base);
  } catch {
    return { ok: false };
  }
  return {
    ok: true,
    href: url.href,
    origin: url.origin,
    protocol: url.protocol,
    username: url.username,
    password: url.password,
    hostname: url.hostname,
    port: url.port,
    pathname: url.pathname,
    search: url.search,
    hash: url.hash,
  };
});
fs.writeFileSync(outputPath, answers.map((answer) => JSON.stringify(answer)).join('\n') + '\n');

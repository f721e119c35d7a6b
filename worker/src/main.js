'use strict';
// Placeholder entry; the protocol front follows.
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));

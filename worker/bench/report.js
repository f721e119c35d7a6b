"use strict";
// What every JavaScript benchmark prints around its figures: how many runs,
// the baseline measured beside them, the machine's load average at the start
// and at the end (a figure taken on a busy machine is only indicative), and
// each target with its figure, met or missed. finish() sets a non-zero exit
// status when a target was missed, which scripts/bench then names. The
// interface's benchmarks under bench/ load it too.

const os = require("node:os");

// The 1, 5 and 15 minute load averages, as "6.90 5.57 5.19".
function loadAverage() {
  return os
    .loadavg()
    .map((n) => n.toFixed(2))
    .join(" ");
}

function createReport(name, { runs, baseline }) {
  console.log(`${name}: ${runs}`);
  console.log(`  baseline: ${baseline}`);
  console.log(`  load average (1, 5, 15 min) at the start: ${loadAverage()}`);
  const missed = [];
  let targets = 0;
  return {
    // Prints one target, its figure and whether it was met; answers `met`.
    target(label, met, figure) {
      targets += 1;
      console.log(`${met ? "met   " : "MISSED"} ${label}: ${figure}`);
      if (!met) missed.push(label);
      return met;
    },
    // Prints the load average at the end and the verdict.
    finish() {
      console.log(`  load average (1, 5, 15 min) at the end: ${loadAverage()}`);
      if (targets === 0) {
        console.log(`${name}: figures only, no target`);
      } else if (missed.length === 0) {
        console.log(`${name}: every target met`);
      } else {
        console.log(`${name}: missed ${missed.join("; ")}`);
        process.exitCode = 1;
      }
    },
  };
}

module.exports = { loadAverage, createReport };

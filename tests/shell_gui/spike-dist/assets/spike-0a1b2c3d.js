// Probes what the interface relies on from a page served by the shell.
import { answer } from "/assets/helper-4e5f6a7b.js";

const results = {
  origin: location.origin,
  secure: window.isSecureContext,
  uuid: crypto.randomUUID(),
  imported: answer,
};
results.dynamic = (await import("/assets/helper-4e5f6a7b.js")).answer;
let evalBlocked = false;
try {
  (0, eval)("1");
} catch (error) {
  evalBlocked = true;
}
results.evalBlocked = evalBlocked;
results.storedBefore = localStorage.getItem("spike-visits");
localStorage.setItem("spike-visits", String(Number(results.storedBefore || 0) + 1));
window.spikeResults = results;

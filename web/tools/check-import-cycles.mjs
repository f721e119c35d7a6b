// Fails when the interface's modules import each other in a circle. A circle
// means no layer order exists among its modules: each can only be read, tested
// and moved together with the others, and which of them runs first depends on
// who was imported first. ESLint's import rules keep sections and kits apart;
// this check covers every other pair of folders as well.
//
// It reads every .ts, .tsx, .js and .mjs file under src/, follows relative and
// "@/" imports (type-only ones too: they tie the files together for the reader
// just the same) and prints each circle as a chain of paths. Run with
// `node tools/check-import-cycles.mjs`; scripts/lint runs it.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const WEB = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const SOURCE = join(WEB, "src");
const EXTENSIONS = [".ts", ".tsx", ".js", ".mjs"];

function sourceFiles(folder) {
  const files = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) files.push(...sourceFiles(path));
    else if (EXTENSIONS.some((extension) => entry.name.endsWith(extension)) && !entry.name.endsWith(".d.ts")) {
      files.push(path);
    }
  }
  return files;
}

function isFile(path) {
  return existsSync(path) && statSync(path).isFile();
}

// Resolves a specifier the way the bundler does for this project's own files;
// packages and files outside src/ (data/, tests/) are no part of the graph.
function resolveImport(from, specifier) {
  let base;
  if (specifier.startsWith("@/")) base = join(SOURCE, specifier.slice(2));
  else if (specifier.startsWith(".")) base = resolve(dirname(from), specifier);
  else return null;
  if (!base.startsWith(SOURCE)) return null;
  const candidates = [base, ...EXTENSIONS.map((extension) => base + extension)];
  candidates.push(...EXTENSIONS.map((extension) => join(base, "index" + extension)));
  return candidates.find(isFile) ?? null;
}

const files = sourceFiles(SOURCE).sort();
const edges = new Map();
for (const file of files) {
  const { importedFiles } = ts.preProcessFile(readFileSync(file, "utf8"), true, true);
  const targets = new Set();
  for (const { fileName } of importedFiles) {
    const target = resolveImport(file, fileName);
    if (target) targets.add(target);
  }
  edges.set(file, [...targets].sort());
}

// Tarjan's strongly connected components: every component of more than one
// file (or a file importing itself) holds at least one circle.
let counter = 0;
const index = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
const components = [];
function connect(file) {
  index.set(file, counter);
  low.set(file, counter);
  counter += 1;
  stack.push(file);
  onStack.add(file);
  for (const target of edges.get(file) ?? []) {
    if (!index.has(target)) {
      connect(target);
      low.set(file, Math.min(low.get(file), low.get(target)));
    } else if (onStack.has(target)) {
      low.set(file, Math.min(low.get(file), index.get(target)));
    }
  }
  if (low.get(file) === index.get(file)) {
    const component = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      component.push(member);
    } while (member !== file);
    const selfImport = (edges.get(file) ?? []).includes(file);
    if (component.length > 1 || selfImport) components.push(component.sort());
  }
}
for (const file of files) if (!index.has(file)) connect(file);

// One concrete circle through a component's first file: the shortest path
// back to it, found breadth first within the component.
function circleThrough(component) {
  const members = new Set(component);
  const start = component[0];
  const previous = new Map([[start, null]]);
  const queue = [start];
  while (queue.length > 0) {
    const file = queue.shift();
    for (const target of edges.get(file) ?? []) {
      if (!members.has(target)) continue;
      if (target === start) {
        const chain = [start];
        for (let step = file; step !== start; step = previous.get(step)) chain.splice(1, 0, step);
        return [...chain, start];
      }
      if (!previous.has(target)) {
        previous.set(target, file);
        queue.push(target);
      }
    }
  }
  return [start, start];
}

const name = (file) => relative(WEB, file);
if (components.length === 0) {
  console.log(`import circles: none among ${files.length} files in src/`);
} else {
  for (const component of components) {
    console.error(`import circle: ${circleThrough(component).map(name).join(" -> ")}`);
    if (component.length > 2)
      console.error(`  (${component.length} files tied together: ${component.map(name).join(", ")})`);
  }
  console.error(
    `import circles: ${components.length} found; break each by moving what both sides share into a file both import`,
  );
  process.exit(1);
}

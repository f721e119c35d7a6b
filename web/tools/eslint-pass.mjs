// Runs one of the two ESLint passes of scripts/lint, "typed" or "per-file"
// (eslint.config.js says why there are two), with the cache file it is given,
// and prints the findings as `eslint --max-warnings 0` would; exits 1 on any.
//
// Each pass runs only its own rules, so an `eslint-disable` comment naming a
// rule of the other pass suppresses nothing in this one and ESLint calls it
// unused. Those reports are dropped here: the other pass judges that comment.
// Run as `node tools/eslint-pass.mjs <typed|per-file> <cache file>`.
import { ESLint } from "eslint";
import tseslint from "typescript-eslint";

const [pass, cacheLocation] = process.argv.slice(2);
if ((pass !== "typed" && pass !== "per-file") || !cacheLocation) {
  console.error("usage: node tools/eslint-pass.mjs <typed|per-file> <cache file>");
  process.exit(2);
}
// eslint.config.js reads the pass when ESLint loads it, below.
process.env.ZADODAD_ESLINT_PASS = pass;

const TYPED_RULES = new Set(Object.keys(tseslint.configs.disableTypeChecked.rules));
const ownRule = (name) => TYPED_RULES.has(name) === (pass === "typed");
const UNUSED_DIRECTIVE = /^Unused eslint-disable directive \(no problems were reported from (.+)\)\.?$/;

function keeps(message) {
  if (message.ruleId !== null) return true;
  const unused = UNUSED_DIRECTIVE.exec(message.message);
  if (!unused) return true;
  const rules = [...unused[1].matchAll(/'([^']+)'/g)].map((match) => match[1]);
  return rules.some(ownRule);
}

const count = (messages, test) => messages.filter(test).length;
const eslint = new ESLint({ cache: true, cacheLocation, cacheStrategy: "content" });
const results = (await eslint.lintFiles(["."])).map((result) => {
  const messages = result.messages.filter(keeps);
  return {
    ...result,
    messages,
    errorCount: count(messages, (message) => message.severity === 2),
    fatalErrorCount: count(messages, (message) => message.fatal === true),
    warningCount: count(messages, (message) => message.severity === 1),
    fixableErrorCount: count(messages, (message) => message.severity === 2 && message.fix !== undefined),
    fixableWarningCount: count(messages, (message) => message.severity === 1 && message.fix !== undefined),
  };
});

const formatter = await eslint.loadFormatter("stylish");
const text = await formatter.format(results);
if (text) console.log(text);
const findings = results.reduce((sum, result) => sum + result.errorCount + result.warningCount, 0);
process.exit(findings > 0 ? 1 : 0);

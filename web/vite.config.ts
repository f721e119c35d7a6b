import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin, type Rolldown } from "vite";
import { dataContractsPlugin } from "./tools/data-contracts.mjs";

const SOURCE_DIR = fileURLToPath(new URL("./src/", import.meta.url));

// The start-up placeholder must paint before any script runs, so its icon is
// embedded in the page itself rather than fetched.
function startupIcon(): Plugin {
  const icon = readFileSync(fileURLToPath(new URL("./src/assets/startup-icon.png", import.meta.url)));
  const url = `data:image/png;base64,${icon.toString("base64")}`;
  return {
    name: "zadodad-startup-icon",
    transformIndexHtml: (html) => html.replace("%STARTUP_ICON%", url),
  };
}

// The bundler keeps its own helpers (the CommonJS wrappers that React needs)
// in a chunk of their own, and never places them in a named chunk. Every chunk
// that uses them already imports the React runtime chunk, so they go there:
// the start-up then loads the entry, the React runtime and the boot chunk only.
// The helpers are a self-contained script without imports; they keep their
// own scope inside the React runtime chunk, which exports them under names of
// their own, and each chunk that imported them imports those names instead.
const HELPERS_CHUNK = "rolldown-runtime";
const HELPERS_HOST = "jsx-runtime";
const HELPER_PREFIX = "zadodadHelper_";

function foldBundlerHelpers(): Plugin {
  return {
    name: "zadodad-fold-bundler-helpers",
    apply: "build",
    generateBundle: {
      // Before the HTML and the preload lists are written from the chunks' imports.
      order: "pre",
      handler(_options, bundle) {
        const chunks = Object.values(bundle).filter((file): file is Rolldown.OutputChunk => file.type === "chunk");
        const helpers = chunks.find((chunk) => chunk.name === HELPERS_CHUNK);
        const host = chunks.find((chunk) => chunk.name === HELPERS_HOST);
        if (!helpers) return;
        if (!host) return this.error(`the ${HELPERS_CHUNK} chunk has no ${HELPERS_HOST} chunk to go into`);
        const tail = /export\s*\{([^}]*)\};?\s*$/.exec(helpers.code);
        if (!tail || /\bimport\b/.test(helpers.code) || helpers.imports.length > 0 || helpers.dynamicImports.length > 0)
          return this.error(`the ${HELPERS_CHUNK} chunk is not a script without imports ending in one export list`);
        // "local as exported" pairs of the helpers' export list.
        const exported = tail[1]!
          .split(",")
          .map((entry) => entry.trim())
          .filter(Boolean)
          .map((entry) => {
            const [local, name = local] = entry.split(/\s+as\s+/);
            return { local: local!, name: name! };
          });
        const body = helpers.code.slice(0, tail.index);
        const users = chunks.filter((chunk) => chunk.imports.includes(helpers.fileName));
        for (const user of users) {
          if (user !== host && !user.imports.includes(host.fileName))
            return this.error(`${user.fileName} uses the bundler's helpers but not the ${HELPERS_HOST} chunk`);
          if (user.code.includes(HELPER_PREFIX)) return this.error(`${user.fileName} already names ${HELPER_PREFIX}`);
        }
        const specifier = `./${helpers.fileName.split("/").pop()}`;
        // Chunk file names hold letters, digits, "-", "_" and ".".
        const importOf = new RegExp(`import\\s*\\{([^}]*)\\}\\s*from\\s*"${specifier.replaceAll(".", "\\.")}";?`, "g");
        const names = (list: string) =>
          list
            .split(",")
            .map((entry) => entry.trim())
            .filter(Boolean)
            .map((entry) => {
              const [name, local = name] = entry.split(/\s+as\s+/);
              return { name: `${HELPER_PREFIX}${name!}`, local: local! };
            });
        const hostSpecifier = `./${host.fileName.split("/").pop()}`;
        for (const user of users) {
          if (user === host) continue;
          user.code = user.code.replace(
            importOf,
            (_all, list: string) =>
              `import{${names(list)
                .map(({ name, local }) => `${name} as ${local}`)
                .join(",")}}from"${hostSpecifier}";`,
          );
          user.imports = [...new Set(user.imports.map((file) => (file === helpers.fileName ? host.fileName : file)))];
        }
        const declared = `const{${exported.map(({ name }) => `${name}:${HELPER_PREFIX}${name}`).join(",")}}=(()=>{${body};return{${exported
          .map(({ local, name }) => `${name}:${local}`)
          .join(",")}}})();`;
        host.code =
          declared +
          host.code.replace(importOf, (_all, list: string) =>
            names(list)
              .map(({ name, local }) => `const ${local}=${name};`)
              .join(""),
          ) +
          `export{${exported.map(({ name }) => `${HELPER_PREFIX}${name}`).join(",")}};`;
        host.imports = host.imports.filter((file) => file !== helpers.fileName);
        delete bundle[helpers.fileName];
        const left = chunks.find((chunk) => chunk !== helpers && chunk.code.includes(specifier.slice(2)));
        if (left)
          return this.error(`${left.fileName} still names ${specifier.slice(2)} in a way this step does not rewrite`);
      },
    },
  };
}

export default defineConfig({
  base: "/",
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  plugins: [dataContractsPlugin(), react(), tailwindcss(), startupIcon(), foldBundlerHelpers()],
  server: {
    host: "127.0.0.1",
    port: 4173,
    strictPort: true,
    // The time-zone list is shared with the core from the repository's data folder.
    fs: { allow: [fileURLToPath(new URL(".", import.meta.url)), fileURLToPath(new URL("../data", import.meta.url))] },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // The core serves every asset from its own table; nothing may be inlined
    // as a data URL that the content-security policy would have to allow.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
    rolldownOptions: {
      // The interface's own modules have no effects on import other than their
      // styles, so a module whose exports go unused is left out, and a module
      // used only by a section that loads on first use moves into that
      // section's chunk instead of the start-up code.
      treeshake: { moduleSideEffects: (id: string) => !id.startsWith(SOURCE_DIR) || id.endsWith(".css") },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        // The start-up needs only the entry, the React runtime and the boot
        // chunk; everything else is fetched when first used. The validation
        // and date libraries stay with the code that uses them: every module
        // of the boot chunk is evaluated before the first frame, and theirs
        // took about 40 ms of it while the boot uses neither.
        codeSplitting: {
          groups: [
            { name: "jsx-runtime", test: /node_modules[\\/]react[\\/]|rolldown[\\/]runtime/, priority: 30 },
            {
              name: "preload-helper",
              test: (id: string) =>
                !/src[\\/]boot[\\/](entry|mount)\./.test(id) &&
                /src[\\/](boot|kits[\\/]bridge)[\\/]|vite[\\/]preload-helper/.test(id),
              priority: 20,
            },
          ],
        },
      },
    },
  },
});

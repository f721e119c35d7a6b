import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";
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

export default defineConfig({
  base: "/",
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  plugins: [dataContractsPlugin(), react(), tailwindcss(), startupIcon()],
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

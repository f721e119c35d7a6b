// Builds the kit gallery (tests/gallery) for the page tests. It is a page of
// its own, outside the application's build, and is never shipped.
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";
import { dataContractsPlugin } from "./tools/data-contracts.mjs";

export default defineConfig({
  root: fileURLToPath(new URL("./tests/gallery", import.meta.url)),
  base: "/",
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  plugins: [dataContractsPlugin(), react(), tailwindcss()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    chunkSizeWarningLimit: 8192,
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL("./tests/gallery/index.html", import.meta.url)),
        grid: fileURLToPath(new URL("./tests/gallery/grid.html", import.meta.url)),
        filters: fileURLToPath(new URL("./tests/gallery/filters.html", import.meta.url)),
        archive: fileURLToPath(new URL("./tests/gallery/archive.html", import.meta.url)),
        "archive-parts": fileURLToPath(new URL("./tests/gallery/archive-parts.html", import.meta.url)),
        promotions: fileURLToPath(new URL("./tests/gallery/promotions.html", import.meta.url)),
        tour: fileURLToPath(new URL("./tests/gallery/tour.html", import.meta.url)),
      },
    },
  },
});

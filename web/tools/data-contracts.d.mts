// Types of data-contracts.mjs for the Vite and Vitest configurations.
import type { Plugin } from "vite";

export const DATA_FILES: readonly string[];
export function generateDataContracts(options?: { check?: boolean }): string[];
export function dataContractsPlugin(): Plugin;

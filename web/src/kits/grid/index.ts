export * from "./commands";
export * from "./layout";
export * from "./rows";
export * from "./selection";
export * from "./state";
export * from "./types";
export * from "./windowing";

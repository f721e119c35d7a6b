export const wasm = "/assets/module-Xy_9-abc.wasm"; // the player fetches it

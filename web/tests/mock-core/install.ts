import clientSource from "../../src/kits/bridge/native-client.js?raw";
import type { MockCore } from "./mock-core.js";

/**
 * Runs the real page-side bridge client against the mock core and exposes it
 * as the shell would, but removable, so each test can choose native or plain.
 * Returns the uninstall function.
 */
export function installMockCore(core: MockCore): () => void {
  const scratch: Record<string, any> = {
    webkit: {
      messageHandlers: { zadodadInvoke: { postMessage: (text: string) => core.serve(text, window.location.href) } },
    },
  };
  scratch.top = scratch;
  // The client is a factory; the shell calls it with the window and its channel token.
  new Function(`return (${clientSource}\n);`)()(scratch, "mock-core-token");
  const bridge = scratch.__ZADODAD_BRIDGE__;
  Object.defineProperty(window, "__ZADODAD_BRIDGE__", { value: bridge, configurable: true });
  Object.defineProperty(window, "__ZADODAD_NATIVE__", { value: true, configurable: true });
  core.setDispatcher((event, payloadText) => bridge.dispatch(event, payloadText));
  return () => {
    delete (window as any).__ZADODAD_BRIDGE__;
    delete (window as any).__ZADODAD_NATIVE__;
    core.setDispatcher(null);
  };
}

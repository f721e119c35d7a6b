import { Component, type ComponentType, type ReactNode, StrictMode, useEffect, useRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import type { MountHandlers } from "./boot";
import { applyStoredTheme } from "./theme";

interface BoundaryProps {
  onFailure: () => void;
  children: ReactNode;
}

/** After any render failure below it, renders nothing and reports once. */
export class FailureBoundary extends Component<BoundaryProps, { failed: boolean }> {
  override state = { failed: false };
  private reported = false;

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(): void {
    if (this.reported) return;
    this.reported = true;
    this.props.onFailure();
  }

  override render(): ReactNode {
    return this.state.failed ? null : this.props.children;
  }
}

/** Calls onReady after the first commit, and never again. */
export function ReadySignal({ onReady, children }: { onReady: () => void; children: ReactNode }) {
  const sent = useRef(false);
  useEffect(() => {
    if (sent.current) return;
    sent.current = true;
    onReady();
  }, [onReady]);
  return children;
}

export function renderApplication(element: HTMLElement, App: ComponentType, handlers: MountHandlers): Root {
  applyStoredTheme();
  const root = createRoot(element);
  root.render(
    <StrictMode>
      <FailureBoundary onFailure={handlers.onFailure}>
        <ReadySignal onReady={handlers.onReady}>
          <App />
        </ReadySignal>
      </FailureBoundary>
    </StrictMode>,
  );
  return root;
}

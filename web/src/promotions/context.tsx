import { createContext, type ReactNode, useContext } from "react";

export interface PromotionsValue {
  /** Promotions are always on in this product; the flag lets a list ask once instead of guessing. */
  enabled: boolean;
}

const PromotionsContext = createContext<PromotionsValue | null>(null);
const ENABLED: PromotionsValue = { enabled: true };

export function PromotionsProvider({ children }: { children?: ReactNode }) {
  return <PromotionsContext.Provider value={ENABLED}>{children}</PromotionsContext.Provider>;
}

export function usePromotions(): PromotionsValue {
  const value = useContext(PromotionsContext);
  if (!value) throw new Error("PromotionsProvider is required.");
  return value;
}

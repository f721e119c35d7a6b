// The core's commands for the tour's stored outcome ("onboarding.json").
import { invoke } from "@/kits/bridge";
import { parseStoredTourState, type StoredTourState, type TourStatus } from "./machine";

export const getFirstUseTourState = (): Promise<StoredTourState | null> =>
  invoke<unknown>("get_first_use_tour_state").then(parseStoredTourState);

export const saveFirstUseTourState = (status: TourStatus) =>
  invoke<null>("save_first_use_tour_state", { status }).then(() => undefined);

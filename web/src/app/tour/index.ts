export { FirstUseTourProvider, useFirstUseTour } from "./tour-provider";
export { TourCard } from "./tour-screens";

export { useFirstUseTour } from "./context";
export { FirstUseTourProvider } from "./tour-provider";
export { TourCard } from "./tour-screens";

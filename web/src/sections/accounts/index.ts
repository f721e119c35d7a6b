export { AccountsSection, JobCard } from "./accounts-section";
export * from "./rules";

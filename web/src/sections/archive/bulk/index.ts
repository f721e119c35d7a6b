export * from "./model";
export { BulkUpdateBar, type BulkUpdateBarProps, type BulkGateway } from "./bulk-bar";

export { AgreementGate, type AgreementGateProps } from "./agreement-gate";
export { type AgreementState, parseAgreementState } from "./state";

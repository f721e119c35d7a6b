import "./styles/index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

const root = document.getElementById("root");
if (!root) throw new Error("Zadodad could not find its root element.");
void import("./app/ZadodadApp").then(({ ZadodadApp }) => {
  createRoot(root).render(
    <StrictMode>
      <ZadodadApp />
    </StrictMode>,
  );
});

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { exposeIpc } from "./ipc/expose";
import { MainApp } from "./shell/MainApp";

exposeIpc();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <MainApp />
    </StrictMode>,
  );
}

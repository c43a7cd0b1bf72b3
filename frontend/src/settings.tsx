import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { exposeIpc } from "./ipc/expose";
import { SettingsApp } from "./settings/SettingsApp";

exposeIpc();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <SettingsApp />
    </StrictMode>,
  );
}

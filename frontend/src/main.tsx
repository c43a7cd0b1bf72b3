import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { exposeIpc } from "./ipc/expose";
import { MainApp } from "./shell/MainApp";
import { startWindow } from "./shell/window-start";

exposeIpc();
startWindow("window.show failed:", { answerCloseRequests: true });

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <MainApp />
    </StrictMode>,
  );
}

export { UpdateDialog } from "./UpdateDialog";
export { WhatsNewDialog, whatsNewDecision } from "./WhatsNewDialog";

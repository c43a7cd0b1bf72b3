export { UpdateDialog, UpdateDialogView } from "./UpdateDialog";
export { WhatsNewDialog, whatsNewDecision } from "./WhatsNewDialog";

export { UpdateDialog } from "./UpdateCheck";
export { UpdateDialogView } from "./UpdateDialog";
export { WhatsNewDialog, whatsNewDecision } from "./WhatsNewDialog";

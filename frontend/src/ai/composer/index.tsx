// The AI composer: the dock's input, its chips and popovers, the footer and the status strip.
export { AiComposerProvider, ATTACH_FILE_EVENT, useComposer, useComposerPart, type ComposerView } from "./context";
export { ComposerInput } from "./ComposerInput";
export { ComposerFooter } from "./ComposerFooter";
export { OPEN_SOURCE_CONTROL_EVENT, StatusStrip } from "./StatusStrip";
export type { Attachment } from "./types";

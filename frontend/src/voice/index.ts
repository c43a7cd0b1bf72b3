export { MicButton, type MicButtonProps, type MicPhase, VoiceInputButton } from "./MicButton";
export * from "./voice";

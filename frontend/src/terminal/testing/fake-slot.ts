// A slot pool whose one emulator knows only whether the shell asked for bracketed paste and keeps
// what is pasted: for tests of what reaches a pane's prompt. Mock "./slot-pool" with this module.
export const fakeEmulator = {
  modes: { bracketedPasteMode: false },
  pasted: [] as string[],
  paste: (text: string) => fakeEmulator.pasted.push(text),
};

export const leaseSlot = () => ({
  showing: true,
  term: fakeEmulator,
  write: () => false,
  park: () => {},
  unpark: () => {},
  release: () => ({ cols: 80, rows: 24, altScreen: false }),
  destroy: () => {},
  setInput: () => {},
  inAltScreen: () => false,
  updateCursorBlink: () => {},
});

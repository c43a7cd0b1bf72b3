// The emulator writes its own stylesheets (colours, cell sizes, scrollbar) into <style> elements
// inside the terminal's element, which moves between panes and the pool's off-screen holder.
// WebKit rebuilds every style of the page, and makes each web font it draws with anew (memory it
// keeps), whenever a stylesheet leaves the page or moves, while one added after the others costs
// nothing of the kind. So the emulator's <style> elements go straight into the document's head,
// where nothing moves them: the emulator measures its cells as it makes them, which takes in the
// stylesheets where they stand. It still writes and removes them through its own references.
import type { Terminal } from "@xterm/xterm";

/** Runs `make` with each <style> element it appends anywhere put at the end of the head instead. */
function stylesToHead<T>(make: () => T): T {
  const proto = Node.prototype;
  const append = proto.appendChild;
  proto.appendChild = function <N extends Node>(this: Node, child: N): N {
    return append.call(child instanceof HTMLStyleElement ? document.head : this, child) as N;
  };
  try {
    return make();
  } finally {
    proto.appendChild = append;
  }
}

/** Opens the emulator in `host` with its stylesheets in the head, now and for each renderer it makes later. */
export function openWithStylesInHead(term: Terminal, host: HTMLElement): void {
  const core = (term as unknown as { _core?: Record<string, unknown> })._core;
  const createRenderer = core?._createRenderer;
  if (core && typeof createRenderer === "function") core._createRenderer = () => stylesToHead(() => createRenderer.call(core));
  stylesToHead(() => term.open(host));
}

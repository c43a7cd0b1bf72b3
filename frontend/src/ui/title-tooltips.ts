// The tooltips of elements that carry a `title`, drawn by the page. The web view's own tooltips are
// desktop windows of their own: they know nothing of the page's menus (one still pending from a
// hover opened over the menu a right click had just opened) and left a stale rectangle behind when
// they went. The shell turns them off, and the page shows the same text here: after a hover delay,
// never over an open menu (a menu's own items keep theirs), and gone from the document as soon as the pointer leaves, a button is
// pressed, a key is typed or the view scrolls.
import { menuOpenNow, subscribeMenuOpen } from "./menu-guard";

export const TITLE_TOOLTIP_DELAY_MS = 500;
const GAP_PX = 6;
const EDGE_PX = 4;
const TIP_CLASS =
  "pointer-events-none fixed z-[60] max-w-xs break-words rounded-md border border-border bg-popover px-2 py-1 text-xs text-popover-foreground shadow-md";

/** Whether a tooltip for `el` would lie over an open menu: anything outside the menus then. */
function givesWay(el: Element, doc: Document): boolean {
  return menuOpenNow(doc) && el.closest('[role="menu"]') === null;
}

/** The element whose title a hover over `target` shows, if any. */
function titled(target: EventTarget | null): Element | null {
  if (!(target instanceof Element)) return null;
  const el = target.closest('[title]:not([title=""])');
  // A frame's title names it for screen readers; the pointer is then inside another document.
  return el && el.tagName !== "IFRAME" ? el : null;
}

/** Shows `title` tooltips in `doc`; answers the uninstall. */
export function installTitleTooltips(doc: Document = document, delayMs = TITLE_TOOLTIP_DELAY_MS): () => void {
  const win = doc.defaultView ?? window;
  let owner: Element | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let tip: HTMLElement | null = null;

  const hide = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    owner = null;
    tip?.remove();
    tip = null;
  };

  const show = (el: Element, x: number, y: number) => {
    timer = null;
    const text = el.getAttribute("title");
    if (!text || !el.isConnected || givesWay(el, doc)) return;
    const box = doc.createElement("div");
    box.setAttribute("role", "tooltip");
    box.setAttribute("data-testid", "title-tooltip");
    box.className = TIP_CLASS;
    box.textContent = text;
    box.style.left = "0px";
    box.style.top = "0px";
    doc.body.append(box);
    tip = box;
    // Below the pointer as the desktop places its tooltips, kept inside the window; above it when
    // there is no room below.
    const size = box.getBoundingClientRect();
    const width = win.innerWidth;
    const height = win.innerHeight;
    const anchor = el.getBoundingClientRect();
    let top = Math.max(y, anchor.bottom) + GAP_PX;
    if (top + size.height > height - EDGE_PX) top = Math.min(y, anchor.top) - GAP_PX - size.height;
    const left = Math.min(Math.max(EDGE_PX, x), Math.max(EDGE_PX, width - size.width - EDGE_PX));
    box.style.left = `${left}px`;
    box.style.top = `${Math.max(EDGE_PX, top)}px`;
  };

  const over = (e: PointerEvent) => {
    const el = titled(e.target);
    if (el === owner) return;
    hide();
    if (!el || givesWay(el, doc)) return;
    owner = el;
    const { clientX, clientY } = e;
    timer = setTimeout(() => show(el, clientX, clientY), delayMs);
  };
  const out = (e: PointerEvent) => {
    if (!owner) return;
    const to = e.relatedTarget;
    if (to instanceof Node && owner.contains(to)) return;
    hide();
  };

  const options = { capture: true, passive: true } as const;
  doc.addEventListener("pointerover", over, options);
  doc.addEventListener("pointerout", out, options);
  for (const type of ["pointerdown", "contextmenu", "keydown", "wheel", "scroll"] as const) {
    doc.addEventListener(type, hide, options);
  }
  win.addEventListener("blur", hide);
  const unsubscribe = subscribeMenuOpen(() => {
    if (owner && givesWay(owner, doc)) hide();
  });

  return () => {
    hide();
    unsubscribe();
    doc.removeEventListener("pointerover", over, options);
    doc.removeEventListener("pointerout", out, options);
    for (const type of ["pointerdown", "contextmenu", "keydown", "wheel", "scroll"] as const) {
      doc.removeEventListener(type, hide, options);
    }
    win.removeEventListener("blur", hide);
  };
}

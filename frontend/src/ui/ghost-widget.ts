// Text drawn after the cursor that is not part of the document: a suggestion the user may take.
import { WidgetType } from "@codemirror/view";

export class GhostWidget extends WidgetType {
  /** `className` styles it; `passEvents`: clicks on it reach the editor (a one-line bar). */
  constructor(
    readonly text: string,
    private readonly className: string,
    private readonly passEvents: boolean,
  ) {
    super();
  }
  override eq(other: GhostWidget): boolean {
    return other.text === this.text && other.className === this.className;
  }
  toDOM(): HTMLElement {
    const span = document.createElement("span");
    span.className = this.className;
    span.setAttribute("aria-hidden", "true");
    this.text.split("\n").forEach((line, i) => {
      if (i > 0) span.appendChild(document.createElement("br"));
      span.appendChild(document.createTextNode(line));
    });
    return span;
  }
  override ignoreEvent(): boolean {
    return !this.passEvents;
  }
}

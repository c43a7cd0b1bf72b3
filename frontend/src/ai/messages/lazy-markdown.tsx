// The answer's markdown renderer is large (a markdown and an HTML parser): it loads when the dock
// first shows an answer, not with the window. Until it is in, the text shows as it is.
import { memo, useEffect, useState } from "react";
import type { Markdown as MarkdownView } from "./markdown";

type MarkdownProps = Parameters<typeof MarkdownView>[0];

let loaded: typeof MarkdownView | null = null;
let loading: Promise<typeof MarkdownView> | null = null;

/** Starts loading the renderer (once); settles when it is in. */
export function loadMarkdown(): Promise<typeof MarkdownView> {
  loading ??= import("./markdown").then((m) => (loaded = m.Markdown));
  return loading;
}

/** One text part of an answer. */
export const Markdown = memo(function Markdown(props: MarkdownProps) {
  const [View, setView] = useState(() => loaded);
  useEffect(() => {
    if (View) return;
    let live = true;
    void loadMarkdown().then((m) => live && setView(() => m));
    return () => {
      live = false;
    };
  }, [View]);
  if (View) return <View {...props} />;
  return (
    <div data-markdown-pending="" style={{ whiteSpace: "pre-wrap" }} className={props.className ? `text-sm ${props.className}` : "text-sm"}>
      {props.text}
    </div>
  );
});

// The answer's markdown renderer is large (a markdown and an HTML parser): it loads when the dock
// first shows an answer, not with the window. Until it is in, the text shows as it is.
import { memo, useEffect, useState } from "react";
import { loadOnce } from "../../lib/load-once";
import type { Markdown as MarkdownView } from "./markdown";

type MarkdownProps = Parameters<typeof MarkdownView>[0];

const renderer = loadOnce(() => import("./markdown").then((m) => m.Markdown));

/** Starts loading the renderer (once); settles when it is in. */
export function loadMarkdown(): Promise<typeof MarkdownView> {
  return renderer.load();
}

/** One text part of an answer. */
export const Markdown = memo(function Markdown(props: MarkdownProps) {
  const [View, setView] = useState(() => renderer.loaded());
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

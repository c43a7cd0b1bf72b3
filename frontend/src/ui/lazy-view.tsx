// A view the window's first frame does not draw (a dialog, a palette): its code loads the first
// time it is wanted, and it then stays mounted, so that its closing keeps its own animation.
// Nothing is drawn while the code loads.
import { type ComponentType, lazy, Suspense, useLayoutEffect, useRef } from "react";

export interface LazyViewOptions {
  /** Runs when the view is first wanted and its code is not there yet (say, to keep the keys typed meanwhile). */
  whileLoading?: () => void;
}

export function lazyView<P extends object>(
  load: () => Promise<ComponentType<P>>,
  { whileLoading }: LazyViewOptions = {},
): ComponentType<P & { wanted: boolean }> {
  let loaded = false;
  const View = lazy(() =>
    load().then((component) => {
      loaded = true;
      return { default: component };
    }),
  );
  return function LazyView({ wanted, ...props }: P & { wanted: boolean }) {
    const ever = useRef(false);
    ever.current ||= wanted;
    const asked = useRef(false);
    useLayoutEffect(() => {
      if (!wanted || asked.current) return;
      asked.current = true;
      if (!loaded) whileLoading?.();
    }, [wanted]);
    if (!ever.current) return null;
    return (
      <Suspense fallback={null}>
        <View {...(props as P)} />
      </Suspense>
    );
  };
}

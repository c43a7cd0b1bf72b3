import { type RefObject, useEffect, useRef } from "react";

/** True from the first effect until the component goes: late answers check it before setting state. */
export function useMounted(): RefObject<boolean> {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

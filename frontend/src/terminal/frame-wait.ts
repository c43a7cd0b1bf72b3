// Waiting a few animation frames before a step that needs the layout done. A web view may hold
// frames back (a window that is not shown yet), so the wait is bounded by a timer.
const FRAME_WAIT_LIMIT_MS = 100;

/** Runs `action` after `frames` animation frames, or after the time limit; answers a cancel. */
export function afterFrames(frames: number, action: () => void): () => void {
  let raf = 0;
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    cancelAnimationFrame(raf);
    clearTimeout(timer);
    action();
  };
  const timer = setTimeout(finish, FRAME_WAIT_LIMIT_MS);
  let left = frames;
  const step = () => {
    if (--left <= 0) finish();
    else raf = requestAnimationFrame(step);
  };
  raf = requestAnimationFrame(step);
  return () => {
    done = true;
    cancelAnimationFrame(raf);
    clearTimeout(timer);
  };
}

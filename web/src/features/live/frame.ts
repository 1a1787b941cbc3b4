// Once before the next paint; hidden tabs get no animation frames, so a
// timer stands in for them.
export function nextFrame(fn: () => void, fallbackMs = 100): () => void {
  let done = false;
  const cancel = () => {
    done = true;
    cancelAnimationFrame(raf);
    clearTimeout(timer);
  };
  const run = () => {
    if (done) return;
    cancel();
    fn();
  };
  const raf = requestAnimationFrame(run);
  const timer = setTimeout(run, fallbackMs);
  return cancel;
}

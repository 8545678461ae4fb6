// The page's frames while it works: the longest time the browser went without
// one (a frame is what shows the progress window, and answers a finger or a
// key). Call the returned function for the longest gap so far, in ms.
export async function watchFrames(page) {
  await page.evaluate(() => {
    const watch = (window.zerkolFrames = { last: performance.now(), longest: 0 });
    const tick = () => {
      const now = performance.now();
      watch.longest = Math.max(watch.longest, now - watch.last);
      watch.last = now;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  return () => page.evaluate(() => {
    const watch = window.zerkolFrames;
    const longest = Math.max(watch.longest, performance.now() - watch.last);
    watch.longest = 0;
    return Math.round(longest);
  });
}

// Only in the build that scripts/web-asyncify makes: every time the program
// suspends for the browser, the stack it suspends with is kept, for the list of
// the functions that asyncify must rewrite (web/asyncify.txt).
Error.stackTraceLimit = Infinity;
globalThis.zerkolAsyncifyStacks = new Set();
Module["preRun"] = [].concat(Module["preRun"] || [], () => {
  const handleSleep = Asyncify.handleSleep;
  Asyncify.handleSleep = function (startAsync) {
    globalThis.zerkolAsyncifyStacks.add(new Error().stack);
    return handleSleep.call(this, startAsync);
  };
});

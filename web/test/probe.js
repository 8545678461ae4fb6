// Written by the test's server into every page before anything else runs: the
// same record of problems in every engine (errors and promise rejections nobody
// handled, console errors), the module's compiling and instantiating, and when
// the page first drew with WebGL, where the
// toolkit draws its windows (milliseconds after navigation began).
(() => {
  "use strict";
  const probe = (window.zerkolProbe = { problems: [], firstDraw: undefined });
  const describe = (value) => (value && (value.stack || value.message)) || String(value);
  addEventListener("error", (event) => probe.problems.push(`error: ${event.message}`));
  addEventListener("unhandledrejection", (event) => probe.problems.push(`unhandled rejection: ${describe(event.reason)}`));
  const error = console.error;
  console.error = function (...args) {
    probe.problems.push(`console error: ${args.map(describe).join(" ")}`);
    return error.apply(this, args);
  };
  // When the module's compiling and instantiating began and ended (the loader
  // compiles it as it downloads, then instantiates it), each the first time.
  const startup = (probe.startup = {});
  for (const name of ["compileStreaming", "compile", "instantiateStreaming", "instantiate"]) {
    const original = WebAssembly[name];
    if (typeof original !== "function")
      continue;
    WebAssembly[name] = function (...args) {
      startup[`${name}Start`] ??= performance.now();
      // The page handles the promise it gets, which settles as the original does.
      return original.apply(this, args).then((value) => {
        startup[`${name}End`] ??= performance.now();
        return value;
      });
    };
  }
  // Each WebGL context the page makes, wrapped on the context itself: engines
  // differ in where on its prototypes the drawing calls live.
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (...args) {
    const context = getContext.apply(this, args);
    if (context && /webgl/.test(args[0]) && !context.zerkolProbed) {
      context.zerkolProbed = true;
      for (const name of ["drawArrays", "drawElements"]) {
        const draw = context[name].bind(context);
        context[name] = (...drawArgs) => {
          if (probe.firstDraw === undefined)
            probe.firstDraw = performance.now();
          return draw(...drawArgs);
        };
      }
    }
    return context;
  };
})();

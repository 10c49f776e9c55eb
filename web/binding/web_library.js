// The binding's calls into the worker (web/site/worker.js sets Module.quenbyHooks).
mergeInto(LibraryManager.library, {
  quenby_web_begin: function (total) {
    Module['quenbyHooks'].begin(total);
  },
  // Suspends the conversion until the worker's hook is done (it posts the progress and lets
  // the page's pending messages in).
  quenby_web_progress__deps: ['$Asyncify'],
  quenby_web_progress: function (name, total) {
    var text = UTF8ToString(name);
    return Asyncify.handleSleep(function (wakeUp) {
      Promise.resolve(Module['quenbyHooks'].progress(text, total)).then(function () { wakeUp(); });
    });
  },
  quenby_web_is_cancelled: function () {
    return Module['quenbyHooks'].isCancelled() ? 1 : 0;
  },
});

// The binding's calls into the worker (web/site/worker.js sets Module.quenbyHooks).
mergeInto(LibraryManager.library, {
  quenby_web_begin: function (total) {
    Module['quenbyHooks'].begin(total);
  },
  // When the hook gives a promise (the worker lets the page's pending messages in, a cancel
  // request among them), the conversion is suspended until it settles; otherwise it goes on at
  // once. The hook runs inside handleSleep's callback: when the suspended call is resumed, this
  // function is entered a second time, and only handleSleep may run then.
  quenby_web_progress__deps: ['$Asyncify'],
  quenby_web_progress: function (name, item, done, total, bytes) {
    return Asyncify.handleSleep(function (wakeUp) {
      var pending = Module['quenbyHooks'].progress(UTF8ToString(name), item, done, total, bytes);
      if (pending && typeof pending.then === 'function') {
        pending.then(function () { wakeUp(); }, function () { wakeUp(); });
      } else {
        wakeUp();
      }
    });
  },
  quenby_web_input_done: function (item, outcome) {
    Module['quenbyHooks'].inputDone(item, outcome);
  },
  // The hook may give a promise of the answer (after letting the page's messages in).
  quenby_web_poll_cancel__deps: ['$Asyncify'],
  quenby_web_poll_cancel: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      var answer = Module['quenbyHooks'].pollCancel();
      if (answer && typeof answer.then === 'function') {
        answer.then(function (yes) { wakeUp(yes ? 1 : 0); }, function () { wakeUp(1); });
      } else {
        wakeUp(answer ? 1 : 0);
      }
    });
  },
});

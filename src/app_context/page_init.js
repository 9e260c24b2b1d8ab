// Page bridge, run at document start in every page of Corvane's web views.
// invoke(cmd, args) posts {cmd, args} to the native "corvaIpc" message handler, whose reply
// promise resolves with the command's JSON value or rejects with its error text.
// The native side calls receiveEvent(name, payload) for every event it sends to the pages.
(function () {
  'use strict';
  if (window.__CORVA_IPC__) return;

  var listeners = new Map();
  var nextListenerId = 1;

  function errorText(reason) {
    if (typeof reason === 'string') return reason;
    if (reason && typeof reason.message === 'string') return reason.message;
    return String(reason);
  }

  function invoke(cmd, args) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    var bridge = handlers && handlers.corvaIpc;
    if (!bridge) return Promise.reject('The page bridge is not available');
    var message = { cmd: String(cmd), args: args === undefined || args === null ? {} : args };
    return new Promise(function (resolve, reject) {
      Promise.resolve(bridge.postMessage(message)).then(resolve, function (reason) {
        reject(errorText(reason));
      });
    });
  }

  function addListener(name, handler) {
    var id = nextListenerId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return id;
  }

  function removeListener(name, id) {
    var forName = listeners.get(name);
    if (!forName) return;
    forName.delete(id);
    if (forName.size === 0) listeners.delete(name);
  }

  function receiveEvent(name, payload) {
    var forName = listeners.get(name);
    if (!forName) return;
    Array.from(forName.entries()).forEach(function (entry) {
      try {
        entry[1]({ event: name, id: entry[0], payload: payload === undefined ? null : payload });
      } catch (error) {
        console.error('[ipc] event handler failed for', name, error);
      }
    });
  }

  // Asks the native side first, so the window's permission set decides; registers only when allowed.
  function listen(name, handler) {
    return invoke('plugin:event|listen', { event: name }).then(function () {
      var id = addListener(name, handler);
      return function unlisten() {
        removeListener(name, id);
        invoke('plugin:event|unlisten', { event: name, eventId: id }).catch(function () {});
      };
    });
  }

  Object.defineProperty(window, '__CORVA_IPC__', {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      receiveEvent: receiveEvent,
      addListener: addListener,
      removeListener: removeListener,
    }),
    writable: false,
    configurable: false,
  });
})();

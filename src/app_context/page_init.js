// Page bridge, run at document start in every page of Corvane's web views.
// invoke(cmd, args) posts {cmd, args} to the native "corvaIpc" message handler, whose reply
// promise resolves with the command's JSON value or rejects with its error text.
// The native side calls receiveEvent(name, payload) for every event it sends to the pages.
// A primary-button press in the window's drag strip ([data-corva-drag-region]) asks the shell to
// move the window.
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

  var DRAG_REGION = '[data-corva-drag-region]';
  var NOT_A_HANDLE = 'button, a, input, select, textarea, [role="button"], [contenteditable="true"], .no-drag, [data-no-drag="true"]';

  // A single press of the primary button on the drag strip itself, not on a control inside it.
  function isDragRegionPress(event) {
    if (!event || event.button !== 0 || event.detail > 1) return false;
    var target = event.target;
    var element = target && typeof target.closest === 'function' ? target : target && target.parentElement;
    if (!element || typeof element.closest !== 'function') return false;
    return Boolean(element.closest(DRAG_REGION)) && !element.closest(NOT_A_HANDLE);
  }

  if (typeof document !== 'undefined' && document && typeof document.addEventListener === 'function') {
    document.addEventListener('mousedown', function (event) {
      if (!isDragRegionPress(event)) return;
      invoke('plugin:window|start_dragging').catch(function (reason) {
        console.debug('[window-drag] drag region press not handled', reason);
      });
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

// The pages' interface to the native shell, over the bridge object that the shell's
// initialisation script defines (window.__CORVA_IPC__).

const FOCUS_CHANGED_EVENT = 'corva://focus-changed';
const UPDATER_PROGRESS_EVENT = 'corva://updater-progress';

function bridge() {
  const ipc = globalThis.window?.__CORVA_IPC__;
  if (!ipc) throw new Error('The page bridge is not available');
  return ipc;
}

function call(fn) {
  try {
    return fn(bridge());
  } catch (error) {
    return Promise.reject(error?.message ?? String(error));
  }
}

export function invoke(cmd, args = {}) {
  return call((ipc) => ipc.invoke(cmd, args));
}

// Resolves with a function that ends the subscription; rejects when the window may not listen.
export function listen(event, handler) {
  return call((ipc) => ipc.listen(event, handler));
}

export function emit(event, payload = null) {
  return invoke('plugin:event|emit', { event, payload });
}

// Shell-internal events reach only the page module and need no subscription of their own.
function listenInternal(event, handler) {
  return call((ipc) => {
    const id = ipc.addListener(event, handler);
    return Promise.resolve(() => ipc.removeListener(event, id));
  });
}

export class LogicalSize {
  constructor(width, height) {
    this.type = 'Logical';
    this.width = width;
    this.height = height;
  }
}

class CurrentWindow {
  hide() {
    return invoke('plugin:window|hide');
  }

  minimize() {
    return invoke('plugin:window|minimize');
  }

  close() {
    return invoke('plugin:window|close');
  }

  isFocused() {
    return invoke('plugin:window|is_focused');
  }

  // The handler receives {event, id, payload} with the payload true when the window gained the focus.
  onFocusChanged(handler) {
    return listenInternal(FOCUS_CHANGED_EVENT, handler);
  }

  setSize(size) {
    return invoke('plugin:window|set_size', {
      size: { type: size.type ?? 'Logical', width: size.width, height: size.height },
    });
  }

  startDragging() {
    return invoke('plugin:window|start_dragging');
  }
}

const currentWindow = new CurrentWindow();

export function getCurrentWindow() {
  return currentWindow;
}

let nextDownloadId = 1;

class Update {
  constructor(info) {
    this.currentVersion = info.currentVersion;
    this.version = info.version;
    this.date = info.date ?? null;
    this.body = info.body ?? null;
  }

  // onProgress receives {event: 'Started', data: {contentLength}}, {event: 'Progress', data: {chunkLength}}
  // and {event: 'Finished', data: {}}.
  async downloadAndInstall(onProgress) {
    const progressId = `${Date.now()}-${nextDownloadId++}`;
    const stop = await listenInternal(UPDATER_PROGRESS_EVENT, ({ payload }) => {
      if (payload?.id !== progressId || typeof onProgress !== 'function') return;
      onProgress({ event: payload.event, data: payload.data ?? {} });
    });
    try {
      await invoke('plugin:updater|download_and_install', { progressId, version: this.version });
    } finally {
      stop();
    }
  }
}

// Resolves with null when no update is offered, else with an update that can be installed.
export async function check() {
  const info = await invoke('plugin:updater|check');
  return info ? new Update(info) : null;
}

export function relaunch() {
  return invoke('plugin:process|restart');
}
